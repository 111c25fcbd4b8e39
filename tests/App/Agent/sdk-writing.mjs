// The writing tools through `zembrio --mcp` with the official MCP SDK's client, against the running app: it
// creates a widget and saves the screenshot it answers with, puts it on the desktop with a second copy, then
// rewrites it to run a command, which must take both copies off the desktop, and asks to add it again, which
// the test's script answers by closing the question. One line per step; status 1 at
// the first wrong answer.
// Usage: node sdk-writing.mjs ZEMBRIO_EXECUTABLE WIDGETS_FOLDER PNG_PATH
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { readFileSync, writeFileSync } from "node:fs";

const [zembrio, widgetsFolder, pngPath] = process.argv.slice(2);

function check(condition, message) {
  if (!condition) {
    console.error(`FAIL: ${message}`);
    process.exit(1);
  }
}

function text(result) {
  check(Array.isArray(result.content) && result.content[0]?.type === "text", "a text item comes first");
  return result.content[0].text;
}

const code = [
  'import { Card } from "zembrio/kit";',
  'export const meta = { name: "Tide Table", size: "small", sdk: 1 };',
  "export const render = () => (",
  '  <Card size="small">',
  '    <div style={{ fontSize: 28, fontWeight: 700, color: "var(--label)" }}>High tide 14:05</div>',
  '    <div style={{ color: "var(--secondary)" }}>Low tide 20:17</div>',
  "  </Card>",
  ");",
].join("\n");

const transport = new StdioClientTransport({ command: zembrio, args: ["--mcp"], env: process.env, stderr: "inherit" });
const client = new Client({ name: "zembrio-tests", version: "1.0.0" });
await client.connect(transport);

const created = await client.callTool({
  name: "create_widget",
  arguments: { name: "Tide Table", code: `Here is your widget:\n\n\`\`\`jsx\n${code}\n\`\`\`\n` },
});
const report = text(created);
check(!created.isError, `create_widget failed: ${report}`);
const id = "AI_Widgets-tide-table-widget-index-jsx";
check(report.startsWith(`Created ${id} (not on the desktop yet).\nmeta: name=Tide Table, size=small, sdk=1\n`), report);
check(report.endsWith("Screenshot attached (glass is approximated in previews)."), report);
const image = created.content[1];
check(created.content.length === 2 && image?.type === "image" && image.mimeType === "image/png", "an image item");
const png = Buffer.from(image.data, "base64");
check(png.subarray(1, 4).toString() === "PNG", "the image is a PNG");
writeFileSync(pngPath, png);
const saved = readFileSync(`${widgetsFolder}/AI Widgets/tide-table.widget/index.jsx`, "utf8");
check(saved === `${code}\n`, `the saved file holds the fenced code: ${JSON.stringify(saved)}`);
console.log(`create_widget: ${id}, a ${png.length}-byte PNG`);

const added = await client.callTool({ name: "add_to_desktop", arguments: { id } });
check(!added.isError && text(added).startsWith("Tide Table is on the desktop."), `add_to_desktop: ${text(added)}`);
const copied = await client.callTool({ name: "duplicate_widget", arguments: { id } });
check(!copied.isError && text(copied).includes(`Its id is ${id}~2.`), `duplicate_widget: ${text(copied)}`);
console.log("add_to_desktop and duplicate_widget: two copies on the desktop");

const updated = await client.callTool({
  name: "update_widget",
  arguments: { id, code: code.replace('import { Card } from "zembrio/kit";', 'import { Card } from "zembrio/kit";\nexport const command = "date";') },
});
check(
  text(updated).startsWith(
    `Updated ${id}. It runs shell commands, so its 2 copies were taken off the desktop (each keeps its settings) until add_to_desktop is approved again.\n`,
  ),
  `update_widget: ${text(updated)}`,
);
check(text(updated).includes("Shell commands it tried to run"), `the update's report names the command: ${text(updated)}`);
const listed = JSON.parse(text(await client.callTool({ name: "list_widgets", arguments: {} })));
const tide = listed.find((widget) => widget.id === id);
check(tide && tide.onDesktop === false, `the widget is off the desktop: ${JSON.stringify(tide)}`);
console.log("update_widget: both copies off the desktop until approved");

// Now it runs a command, so adding it asks; the test closes the question without an answer.
const asked = await client.callTool({ name: "add_to_desktop", arguments: { id } });
check(
  asked.isError &&
    text(asked) === "The user declined to add Tide Table because it runs shell commands. Consider using the useSystem data API instead.",
  `add_to_desktop of a widget that runs a command: ${text(asked)}`,
);
console.log("add_to_desktop: asked, and declined when the question was closed");
await client.close();

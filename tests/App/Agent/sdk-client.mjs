// The official MCP TypeScript SDK's client against `zembrio --mcp` over its stdio transport: it
// initializes, lists the tools and calls each reading tool, checking every answer; it prints one line per
// step and ends with status 1 at the first wrong answer.
// Usage: node sdk-client.mjs ZEMBRIO_EXECUTABLE
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [zembrio] = process.argv.slice(2);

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

// The server runs in this process's environment: the test's home, display and session bus.
const transport = new StdioClientTransport({ command: zembrio, args: ["--mcp"], env: process.env, stderr: "inherit" });
const client = new Client({ name: "zembrio-tests", version: "1.0.0" });
await client.connect(transport);
const info = client.getServerVersion();
check(info?.name === "zembrio" && info?.title === "Zembrio", `server info ${JSON.stringify(info)}`);
check(client.getInstructions()?.startsWith("Zembrio shows JSX widgets on the Linux desktop."), "instructions");
console.log(`initialized: ${info.name} ${info.version}`);

const { tools } = await client.listTools();
check(tools.length === 15 && tools[0].name === "read_docs" && tools[14].name === "delete_widget", "fifteen tools");
console.log(`tools/list: ${tools.map((tool) => tool.name).join(", ")}`);

// The first call that needs the app starts it when it is not running.
const started = Date.now();
const listed = await client.callTool({ name: "list_widgets", arguments: {} });
check(!listed.isError, `list_widgets failed: ${text(listed)}`);
const widgets = JSON.parse(text(listed));
const ids = widgets.map((widget) => widget.id);
check(ids.includes("Clock-jsx") && ids.includes("AI_Widgets-Notes-widget-index-jsx"), `widgets ${ids}`);
const clock = widgets.find((widget) => widget.id === "Clock-jsx");
// The name is the meta's once the widget's page has reported it, the file's until then.
check(["Desk Clock", "Clock"].includes(clock.name) && clock.from === "user", `clock ${JSON.stringify(clock)}`);
check(widgets.find((widget) => widget.id.startsWith("AI_Widgets"))?.from === "ai", "the agent's widget is from ai");
console.log(`list_widgets: ${widgets.length} widgets in ${Date.now() - started} ms`);

const docs = await client.callTool({ name: "read_docs", arguments: {} });
check(!docs.isError && text(docs).includes("Follow the themes and resizing"), "read_docs");
const source = await client.callTool({ name: "read_widget", arguments: { id: " Clock-jsx " } });
check(!source.isError && text(source).startsWith("// Clock.jsx\nexport const meta"), `read_widget: ${text(source)}`);
const missing = await client.callTool({ name: "read_widget", arguments: {} });
check(missing.isError && text(missing) === "No widget with id (none). Use list_widgets to see ids.", "read_widget without id");
const sources = await client.callTool({ name: "list_sources", arguments: {} });
check(!sources.isError && text(sources).startsWith("- system: hostname, user, Linux version"), "list_sources");
const cpu = await client.callTool({ name: "sample_source", arguments: { source: "cpu" } });
check(!cpu.isError && typeof JSON.parse(text(cpu)) === "object", `sample_source cpu: ${text(cpu)}`);
const unknown = await client.callTool({ name: "sample_source", arguments: { source: "tides" } });
check(unknown.isError && text(unknown) === 'Unknown system source "tides"', `sample_source tides: ${text(unknown)}`);
const notATool = await client.callTool({ name: "Read_docs", arguments: {} });
check(notATool.isError && text(notATool) === "Unknown tool Read_docs", "a name in other letter case");
console.log("reading tools: read_docs, read_widget, list_sources, sample_source answered");

const resource = await client.readResource({ uri: "zembrio://docs/llms.txt" });
check(resource.contents[0].text === text(docs), "the guide resource is the guide");
const prompt = await client.getPrompt({ name: "design_widget", arguments: { idea: "a tide table" } });
check(prompt.messages[0].content.text.startsWith("Make a Zembrio desktop widget: a tide table.\n"), "prompt");
await client.ping();
console.log("resources/read, prompts/get and ping answered");
await client.close();

// One list_widgets call through `zembrio --mcp` with the official MCP SDK's client; prints the widget ids.
// Usage: node sdk-list.mjs ZEMBRIO_EXECUTABLE
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [zembrio] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: zembrio, args: ["--mcp"], env: process.env, stderr: "inherit" });
const client = new Client({ name: "zembrio-tests", version: "1.0.0" });
await client.connect(transport);
const listed = await client.callTool({ name: "list_widgets", arguments: {} });
if (listed.isError) {
  console.error(listed.content[0].text);
  process.exit(1);
}
console.log(JSON.parse(listed.content[0].text).map((widget) => widget.id).join("\n"));
await client.close();

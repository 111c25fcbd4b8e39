// The MCP SDK's client, over its stdio transport, against two servers at once: Zembrio's `zembrio --mcp`
// with list_widgets, and the official filesystem server with list_directory. The calls alternate, one to
// each server in turn (which goes first changes every round), so that whatever else the machine does falls
// on both alike. Prints "median p99" in milliseconds for Zembrio, then for the filesystem server.
// Usage: node mcp-bench.mjs CALLS ZEMBRIO FILESYSTEM_SERVER FOLDER
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [calls, zembrio, filesystem, folder] = process.argv.slice(2);

async function connect(command, args) {
  const client = new Client({ name: "zembrio-bench", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command, args, env: process.env, stderr: "ignore" }));
  return client;
}

const servers = [
  { client: await connect(zembrio, ["--mcp"]), tool: "list_widgets", arguments: {}, times: [] },
  { client: await connect(process.execPath, [filesystem, folder]), tool: "list_directory", arguments: { path: folder }, times: [] },
];

async function call(server) {
  const start = performance.now();
  const result = await server.client.callTool({ name: server.tool, arguments: server.arguments });
  const time = performance.now() - start;
  if (result.isError) {
    console.error(`${server.tool} failed: ${result.content?.[0]?.text}`);
    process.exit(1);
  }
  return time;
}

// Warm-up calls outside the figures: Zembrio's first call may start the app.
for (let i = 0; i < 20; ++i) for (const server of servers) await call(server);
for (let i = 0; i < Number(calls); ++i) {
  const order = i % 2 ? [servers[1], servers[0]] : servers;
  for (const server of order) server.times.push(await call(server));
}
for (const server of servers) {
  await server.client.close();
  const times = server.times.sort((a, b) => a - b);
  const at = (share) => times[Math.min(times.length - 1, Math.ceil(share * times.length) - 1)];
  console.log(`${at(0.5).toFixed(3)} ${at(0.99).toFixed(3)}`);
}

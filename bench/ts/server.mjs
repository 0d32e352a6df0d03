// The comparison for bench/e2e.sh: the same sixteen tools served the way an
// agent developer would write them on the official TypeScript SDK
// (McpServer, zod schemas, fetch, JSON.stringify). Every tool forwards one
// request to the service and answers with the indented JSON.
//
//   node server.mjs CATALOGUE.json BASE_URL
//
// CATALOGUE.json is the "tools" array of the tool list, from which the zod
// schemas are made, so both servers list the same tools.
import { readFileSync } from "node:fs";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { z } from "zod";

const [catalogueFile, base] = process.argv.slice(2);
const tools = JSON.parse(readFileSync(catalogueFile, "utf8"));

function zodOf(schema) {
  let t;
  switch (schema.type) {
    case "integer":
    case "number": t = z.number(); break;
    case "boolean": t = z.boolean(); break;
    case "array": t = z.array(z.string()); break;
    default: t = z.string();
  }
  return schema.description ? t.describe(schema.description) : t;
}

const paths = {
  oktu_get: (a) => `/api/market/get?id=${encodeURIComponent(a.id)}`,
};

const server = new McpServer({ name: "oktu-market", version: "dev" });
for (const tool of tools) {
  const required = new Set(tool.inputSchema.required ?? []);
  const shape = {};
  for (const [name, schema] of Object.entries(tool.inputSchema.properties ?? {})) {
    shape[name] = required.has(name) ? zodOf(schema) : zodOf(schema).optional();
  }
  server.registerTool(tool.name, { description: tool.description, inputSchema: shape }, async (args) => {
    const path = (paths[tool.name] ?? (() => `/api/market/${tool.name.slice(5)}`))(args);
    try {
      const res = await fetch(base + path);
      const text = await res.text();
      let answer;
      try { answer = JSON.parse(text); } catch { answer = { raw: text }; }
      const rendered = JSON.stringify(answer, null, 2);
      return res.status < 300
        ? { content: [{ type: "text", text: rendered }], isError: false }
        : { content: [{ type: "text", text: `HTTP ${res.status}\n${rendered}` }], isError: true };
    } catch (e) {
      return { content: [{ type: "text", text: `请求失败: ${e}` }], isError: true };
    }
  });
}
await server.connect(new StdioServerTransport());

// The terminal core must build without the page's DOM types, so it runs in node and workers too.
import path from "node:path";
import ts from "typescript";
import { expect, it } from "vitest";

it("type-checks the core without the DOM library", () => {
  const file = path.join(import.meta.dirname, "tsconfig.json");
  const config = ts.readConfigFile(file, ts.sys.readFile);
  const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, path.dirname(file));
  const program = ts.createProgram(parsed.fileNames, parsed.options);
  const problems = ts
    .getPreEmitDiagnostics(program)
    .map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n") + " " + (d.file?.fileName ?? ""));
  expect(problems).toEqual([]);
}, 30000);

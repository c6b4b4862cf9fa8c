// Lists exports of the interface (ui/) that no other module imports: an export only its own file
// uses should not be exported, and one nothing uses should go. Tests count as users (a pure function
// exported for its table test is in use). Exits 1 when it finds any.
//   node scripts/unused_exports.mjs
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const configPath = path.join(root, 'tsconfig.json');
const config = ts.parseJsonConfigFileContent(ts.readConfigFile(configPath, ts.sys.readFile).config, ts.sys, root);
const files = config.fileNames.filter((file) => file.startsWith(path.join(root, 'ui') + path.sep));
// Files whose exports are read by something other than an import: entry points and the build's inputs.
const entries = new Set(['ui/main.tsx', 'ui/shell/windowShell.ts', 'ui/shell/bridgeShell.ts'].map((file) => path.join(root, file)));

const host = {
  getScriptFileNames: () => config.fileNames,
  getScriptVersion: () => '1',
  getScriptSnapshot: (file) => (ts.sys.fileExists(file) ? ts.ScriptSnapshot.fromString(ts.sys.readFile(file)) : undefined),
  getCurrentDirectory: () => root,
  getCompilationSettings: () => config.options,
  getDefaultLibFileName: (options) => ts.getDefaultLibFilePath(options),
  fileExists: ts.sys.fileExists,
  readFile: ts.sys.readFile,
  readDirectory: ts.sys.readDirectory,
  directoryExists: ts.sys.directoryExists,
  getDirectories: ts.sys.getDirectories,
};
const service = ts.createLanguageService(host, ts.createDocumentRegistry());
const program = service.getProgram();
const checker = program.getTypeChecker();

const unused = [];
for (const file of files) {
  if (entries.has(file)) continue;
  const source = program.getSourceFile(file);
  const moduleSymbol = source && checker.getSymbolAtLocation(source);
  if (!moduleSymbol) continue;
  for (const exported of checker.getExportsOfModule(moduleSymbol)) {
    const declaration = exported.declarations?.[0];
    if (!declaration || declaration.getSourceFile() !== source) continue; // re-exports are checked where declared
    const name = ts.getNameOfDeclaration(declaration) ?? declaration;
    const references = service.findReferences(file, name.getStart(source)) ?? [];
    const elsewhere = references.some((entry) => entry.references.some((reference) => reference.fileName !== file));
    if (!elsewhere) {
      const { line } = source.getLineAndCharacterOfPosition(name.getStart(source));
      unused.push(`${path.relative(root, file)}:${line + 1}: ${exported.name}`);
    }
  }
}
for (const line of unused) console.log(line);
if (unused.length > 0) {
  console.error(`${unused.length} export(s) that no other module imports: remove the export (or the code).`);
  process.exit(1);
}

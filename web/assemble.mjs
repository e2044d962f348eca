// Puts the emscripten module, the wasm and web/ together into the npm
// package and the single-file page.
//   node web/assemble.mjs ROOT OBJ OUT
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [root, obj, out] = process.argv.slice(2);
const web = join(root, "web");
const read = (path) => readFileSync(path, "utf8");

const version = read(join(root, "CMakeLists.txt")).match(/project\(boxlift VERSION (\d+)\.(\d+)/);
// The wasm is always handed to the module as bytes, so the file name it would
// fetch is never used; as a plain name it leaves bundlers, which take
// new URL(..., import.meta.url) for a file to pack, nothing to look for.
const wasmUrl = 'new URL("boxlift-wasm.wasm",import.meta.url).toString()';
const emitted = read(join(obj, "boxlift-wasm.js"));
if (!emitted.includes(wasmUrl)) throw new Error("the emscripten module no longer names its wasm as expected");
const glue = emitted.replace(wasmUrl, '"boxlift-wasm.wasm"');
const binary = `export const wasmBase64 = "${readFileSync(join(obj, "boxlift-wasm.wasm")).toString("base64")}";\n`;

// The package: the module as emscripten made it, the wasm as base64 text (so
// that no loader has to find a file beside it), the wrapper and its types.
const npm = join(out, "npm");
mkdirSync(npm, { recursive: true });
writeFileSync(join(npm, "boxlift-wasm.js"), glue);
writeFileSync(join(npm, "boxlift-wasm-binary.js"), binary);
copyFileSync(join(web, "npm", "boxlift.js"), join(npm, "boxlift.js"));
copyFileSync(join(web, "npm", "boxlift.d.ts"), join(npm, "boxlift.d.ts"));
copyFileSync(join(web, "npm", "README.md"), join(npm, "README.md"));
const manifest = {
  name: "boxlift",
  version: `${version[1]}.${version[2]}.0`,
  description: "Converts tables drawn with box-drawing characters, ASCII grids and spaces into HTML, Markdown, CSV or JSON",
  keywords: ["table", "box-drawing", "ascii", "html", "markdown", "csv", "json", "cp866", "wasm"],
  license: "SEE LICENSE IN README.md",
  type: "module",
  main: "./boxlift.js",
  types: "./boxlift.d.ts",
  exports: { ".": { types: "./boxlift.d.ts", default: "./boxlift.js" } },
  files: ["boxlift.js", "boxlift.d.ts", "boxlift-wasm.js", "boxlift-wasm-binary.js", "README.md"],
  engines: { node: ">=18" },
  sideEffects: false,
};
writeFileSync(join(npm, "package.json"), JSON.stringify(manifest, null, 2) + "\n");

// The page: one inline module holding everything, since a page opened from
// disk may not load scripts from beside it. The wrapper's imports are the
// module and the binary put before it.
const withoutImports = (text) => text.replace(/^import .*;\n/gm, "");
const script = [glue, binary, withoutImports(read(join(web, "npm", "boxlift.js"))), withoutImports(read(join(web, "page", "app.js")))]
  .join("\n")
  // Nothing in the scripts may end the inline script element early.
  .replace(/<\/script/gi, "<\\/script");
const page = read(join(web, "page", "index.html"))
  .replace("/* style.css */", () => read(join(web, "page", "style.css")))
  .replace("/* app.js */", () => script);
writeFileSync(join(out, "index.html"), page);

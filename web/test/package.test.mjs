// The npm package in Node: the end-to-end fixtures convert to the program's
// bytes, inputs of every kind, the options, the errors, and the tarball
// `npm pack` makes. tools/test-web.sh runs it with BOXLIFT_ROOT (the
// repository) and BOXLIFT_WEB (tools/build-web.sh's output) set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

const root = process.env.BOXLIFT_ROOT;
const web = process.env.BOXLIFT_WEB;
assert.ok(root && web, "BOXLIFT_ROOT and BOXLIFT_WEB must be set (tools/test-web.sh sets them)");
const { convert } = await import(pathToFileURL(join(web, "npm", "boxlift.js")));

const fixtures = join(root, "tests", "e2e", "fixtures");
const kTable = "┌────┬───────┐\n│ id │ name  │\n├────┼───────┤\n│ 1  │ Alice │\n│ 2  │ Bob   │\n└────┴───────┘\n";

// The fixtures' cases: a settings file, the options in <name>.args, the
// exact bytes the program writes.
function fixtureCases() {
  const cases = [];
  for (const name of readdirSync(fixtures)) {
    const folder = join(fixtures, name);
    if (!existsSync(join(folder, "source.txt"))) continue;
    for (const file of readdirSync(folder)) {
      if (!file.endsWith(".ini")) continue;
      const base = file.slice(0, -4);
      const args = existsSync(join(folder, base + ".args"))
        ? readFileSync(join(folder, base + ".args"), "utf8").split("\n").filter(Boolean)
        : [];
      const options = {};
      for (const arg of args) {
        const found = /^--(\w+)=(.*)$/.exec(arg);
        assert.ok(found, `${name}/${base}.args: an option the test does not pass on: ${arg}`);
        options[found[1]] = found[2];
      }
      cases.push({ name: `${name}/${base}`, folder, base, options });
    }
  }
  return cases;
}

test("every end-to-end fixture converts to the program's bytes", async () => {
  const cases = fixtureCases();
  assert.ok(cases.length > 20);
  const defaults = readFileSync(join(root, "converter", "default.ini"));
  for (const c of cases) {
    const source = readFileSync(join(c.folder, "source.txt"));
    const settings = readFileSync(join(c.folder, c.base + ".ini"));
    const expected = readFileSync(join(c.folder, c.base + ".html"));
    const result = await convert(source, { ...c.options, settings });
    assert.deepEqual(Buffer.from(result.bytes), expected, c.name);
    // The DOS documents' bundled settings are what a source without
    // settings gets.
    if (settings.equals(defaults)) {
      assert.deepEqual(Buffer.from((await convert(source, c.options)).bytes), expected, c.name + " without settings");
    }
  }
});

test("a string, its UTF-8 bytes and their ArrayBuffer convert alike, in every format", async () => {
  const bytes = new TextEncoder().encode(kTable);
  for (const to of ["html", "markdown", "csv", "json"]) {
    const fromText = await convert(kTable, { to });
    assert.equal(fromText.code, 0, to);
    assert.equal(fromText.messages, "", to);
    assert.deepEqual(await convert(bytes, { to }), fromText, to);
    assert.deepEqual(await convert(bytes.buffer, { to }), fromText, to);
    assert.equal(fromText.output, new TextDecoder().decode(fromText.bytes), to);
  }
  assert.deepEqual(JSON.parse((await convert(kTable, { to: "json" })).output).tables[0].rows, [
    ["id", "name"],
    ["1", "Alice"],
    ["2", "Bob"],
  ]);
  assert.equal((await convert(kTable, { to: "csv" })).output, "id,name\r\n1,Alice\r\n2,Bob\r\n");
});

test("a CP866 document's HTML is Windows-1251 bytes, and its text reads back", async () => {
  const source = readFileSync(join(fixtures, "russian", "source.txt"));
  const html = await convert(source);
  assert.equal(html.code, 0);
  assert.match(html.output, /Цитата/);
  assert.equal(html.output, new TextDecoder("windows-1251").decode(html.bytes));
  // KOI8-R and the source's own code page when the settings' Recode says so.
  for (const [ini, encoding] of [["koi.ini", "koi8-r"], ["cp866.ini", "ibm866"]]) {
    const recoded = await convert(source, { settings: readFileSync(join(fixtures, "russian", ini), "latin1") });
    assert.match(recoded.output, /Цитата/, ini);
    assert.equal(recoded.output, new TextDecoder(encoding).decode(recoded.bytes), ini);
  }
  // Markdown, CSV and JSON are UTF-8 whatever the source.
  assert.match((await convert(source, { to: "markdown" })).output, /Цитата/);
  // Read as CP437 the same bytes are other letters.
  const asCp437 = await convert(source, { from: "cp437", to: "json" });
  assert.equal(asCp437.code, 0);
  assert.doesNotMatch(asCp437.output, /Цитата/);
});

test("options change the reading as the program's options do", async () => {
  const spaced = "name   age\n-----  ---\nAlice   30\nBob     41\n";
  assert.equal((await convert(spaced, { borders: "box" })).code, 8);
  assert.match((await convert(spaced, { borders: "spaces", to: "csv" })).output, /Alice,30/);
  const lines = await convert(kTable, { rows: "lines", to: "json" });
  const drawn = await convert(kTable, { rows: "drawn", to: "json" });
  assert.equal(JSON.parse(lines.output).tables[0].rows.length, 3);
  assert.equal(JSON.parse(drawn.output).tables[0].rows.length, 2);
  // A settings file as text: captions on.
  const settings = readFileSync(join(root, "converter", "utf-8.ini"), "utf8").replace("UseCaption=N", "UseCaption=Y");
  assert.match((await convert(kTable, { settings })).output, /<caption>/);
});

test("failures come back as the program's codes and messages", async () => {
  const cases = [
    { input: "no table here\n", options: {}, code: 8, message: /table/i },
    { input: "", options: {}, code: 8, message: /table/i },
    { input: kTable, options: { rows: "sideways" }, code: 1, message: /rows/ },
    { input: kTable, options: { to: "pdf" }, code: 1, message: /pdf/ },
    { input: kTable, options: { settings: "Recode=9\n" }, code: 5, message: /./ },
    // Files that are no text, whatever they are read as.
    { input: "%PDF-1.7\n" + kTable, options: {}, code: 18, message: /not text[^]*PDF document/ },
    { input: new Uint8Array([0x1f, 0x8b, 8, 0]), options: { from: "cp866" }, code: 18, message: /gzip archive/ },
    { input: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 0x1a, 10]), options: {}, code: 18, message: /PNG image/ },
  ];
  for (const c of cases) {
    const result = await convert(c.input, c.options);
    assert.equal(result.code, c.code, JSON.stringify(c.options));
    assert.match(result.messages, c.message, JSON.stringify(c.options));
    assert.equal(result.output, "");
  }
  // The converter still works after them.
  assert.equal((await convert(kTable)).code, 0);
});

test("inputs and option values that are not what convert() takes are refused", async () => {
  await assert.rejects(convert(42), TypeError);
  await assert.rejects(convert(null), TypeError);
  await assert.rejects(convert(kTable, { settings: 5 }), TypeError);
  // A value with a space would carry a second option.
  await assert.rejects(convert(kTable, { to: "json --page" }), TypeError);
  await assert.rejects(convert(kTable, { rows: 3 }), TypeError);
});

test("conversions run side by side give each its own result", async () => {
  // Names as wide as "Alice", so that every drawing stays closed.
  const names = Array.from({ length: 20 }, (_, i) => `A${String(i).padStart(4, "0")}`);
  const results = await Promise.all(names.map((name) => convert(kTable.replace("Alice", name), { to: "csv" })));
  results.forEach((r, i) => assert.equal(r.output, `id,name\r\n1,${names[i]}\r\n2,Bob\r\n`));
});

test("the wasm asks its host for no file, console, clock or process call", async () => {
  const { wasmBase64 } = await import(pathToFileURL(join(web, "npm", "boxlift-wasm-binary.js")));
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(Buffer.from(wasmBase64, "base64")));
  assert.ok(imports.length > 0);
  const platform = imports.filter(({ name }) => /^(fd_|__syscall|proc_|clock_|emscripten_(console|date)|signal|raise)/.test(name));
  assert.deepEqual(platform, []);
});

test("npm pack makes a tarball that installs, converts and type-checks", async () => {
  const scratch = mkdtempSync(join(tmpdir(), "boxlift-pack-"));
  try {
    const tarball = execFileSync("npm", ["pack", "--silent", "--pack-destination", scratch], {
      cwd: join(web, "npm"),
      encoding: "utf8",
    }).trim().split("\n").pop();
    execFileSync("tar", ["-xzf", join(scratch, tarball), "-C", scratch]);
    const unpacked = join(scratch, "package");
    const manifest = JSON.parse(readFileSync(join(unpacked, "package.json"), "utf8"));
    assert.equal(manifest.name, "boxlift");
    assert.ok(existsSync(join(unpacked, manifest.types)));
    const packed = await import(pathToFileURL(join(unpacked, manifest.exports["."].default)));
    assert.deepEqual(await packed.convert(kTable, { to: "markdown" }), await convert(kTable, { to: "markdown" }));
    // Its types check a TypeScript user's calls, and refuse a format it
    // does not write.
    mkdirSync(join(scratch, "node_modules"));
    symlinkSync(unpacked, join(scratch, "node_modules", "boxlift"));
    writeFileSync(
      join(scratch, "use.mts"),
      `import { convert, type ConvertResult } from "boxlift";
const result: ConvertResult = await convert(new Uint8Array([0xda]), { to: "json", rows: "auto", borders: "all", from: "cp866", settings: "UseCaption=Y" });
const text: string = result.output + result.messages + String(result.code) + String(result.bytes.length);
await convert(new ArrayBuffer(1), { settings: new Uint8Array() });
// @ts-expect-error
await convert("x", { to: "pdf" });
export { text };
`,
    );
    const tsc = createRequire(import.meta.url).resolve("typescript/bin/tsc");
    execFileSync(process.execPath, [tsc, "--noEmit", "--strict", "--module", "nodenext", "--target", "es2022", "--lib", "es2022",
      join(scratch, "use.mts")], { cwd: scratch, encoding: "utf8" });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

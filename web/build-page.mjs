// Builds the page into a folder beside trv.mjs: the scripts bundled by esbuild (CodeMirror
// included, so nothing is fetched from elsewhere at run time), the page and its styles, the
// examples with their list, and the score writers' guide rendered from Markdown by marked.
// Usage: node web/build-page.mjs OUTPUT_FOLDER
import { build } from "esbuild";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { marked } from "marked";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..");
const page = join(here, "page");
const out = resolve(process.argv[2] ?? join(root, "build/web"));
mkdirSync(join(out, "examples"), { recursive: true });

await build({
    entryPoints: { app: join(page, "main.js"), worker: join(page, "worker.js"), worklet: join(page, "worklet.js") },
    outdir: out,
    bundle: true,
    format: "esm",
    target: "es2022",
    minify: true,
    external: ["./trv.mjs"],
    logLevel: "warning",
});
for (const file of ["index.html", "style.css"]) {
    copyFileSync(join(page, file), join(out, file));
}

// Each example with the title its first comment gives: `/ name.trv - "Title", ...`.
const examples = readdirSync(join(root, "examples")).filter((f) => f.endsWith(".trv")).sort().map((file) => {
    copyFileSync(join(root, "examples", file), join(out, "examples", file));
    const first = readFileSync(join(root, "examples", file), "latin1").split("\n")[0];
    const quoted = /"([^"]+)"/.exec(first);
    return { file, title: quoted ? `${quoted[1]} (${file})` : file };
});
writeFileSync(join(out, "examples", "index.json"), JSON.stringify(examples, null, 1) + "\n");

const guide = marked.parse(readFileSync(join(root, "docs/score-language.md"), "utf8"));
writeFileSync(join(out, "guide.html"), `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Writing Tarvel scores</title><link rel="stylesheet" href="guide.css"></head>
<body><main>${guide}</main></body></html>
`);
copyFileSync(join(page, "guide.css"), join(out, "guide.css"));

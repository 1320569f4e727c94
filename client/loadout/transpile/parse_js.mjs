// Prints the ESTree syntax tree of one script as JSON: node parse_js.mjs <script>.
// acorn is taken from the web site's installed packages, else from the tools folder the set-up
// script fills (QUILLANE_TRANSPILE_TOOLS).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';

const script = process.argv[2];
if (!script) {
    process.stderr.write('usage: parse_js.mjs <script>\n');
    process.exit(2);
}
const require = createRequire(import.meta.url);
const here = dirname(new URL(import.meta.url).pathname);
const places = [resolve(dirname(script)), resolve(here, '../../../web')];
if (process.env.QUILLANE_TRANSPILE_TOOLS) places.push(process.env.QUILLANE_TRANSPILE_TOOLS);
let acorn;
try {
    acorn = require(require.resolve('acorn', { paths: places }));
} catch (error) {
    process.stderr.write(`acorn not found: ${error.message}\n`);
    process.exit(3);
}
try {
    const tree = acorn.parse(readFileSync(script, 'utf8'), { ecmaVersion: 2022, sourceType: 'module' });
    process.stdout.write(JSON.stringify(tree));
} catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(1);
}

// Copies the page's packages from node_modules (npm ci of web/package.json)
// into the page's folder, as the browser loads them:
//   node vendor.mjs NODE_MODULES OUT
// A browser resolves no bare module name ('fflate') inside a worker, and an
// import map would be an inline script, which the page's policy refuses: so
// each import of one package by another becomes a relative path here. An
// import this file does not know fails the build rather than the page.
import fs from 'node:fs';
import path from 'node:path';

// For each package: what of it the page runs, and the module its name means.
const packages = {
  'fast-png': { take: ['lib'], entry: 'lib/index.js' },
  iobuffer: { take: ['lib'], entry: 'lib/iobuffer.js' },
  // The browser's build: the Node one imports 'worker_threads'.
  fflate: { take: ['esm/browser.js'], entry: 'esm/browser.js' },
};

const [modules, out] = process.argv.slice(2);
if (!modules || !out) {
  console.error('usage: node vendor.mjs NODE_MODULES OUT');
  process.exit(2);
}

function scripts(from) {
  if (fs.statSync(from).isFile()) return [from];
  return fs.readdirSync(from, { withFileTypes: true }).flatMap((entry) => {
    const child = path.join(from, entry.name);
    if (entry.isDirectory()) return scripts(child);
    return entry.name.endsWith('.js') ? [child] : [];
  });
}

const imported = /(\bfrom\s*|\bimport\s*\(?\s*)(['"])([^'"\n]+)\2/g;
let failed = false;
fs.rmSync(out, { recursive: true, force: true });
for (const [name, { take, entry }] of Object.entries(packages)) {
  const root = path.join(modules, name);
  const { version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  if (!fs.existsSync(path.join(root, entry))) {
    console.error(`vendor.mjs: ${name} ${version} has no ${entry}`);
    failed = true;
    continue;
  }
  const license = fs.readdirSync(root).find((f) => /^licen[cs]e/i.test(f));
  if (license) fs.cpSync(path.join(root, license), path.join(out, name, license));
  for (const file of take.flatMap((t) => scripts(path.join(root, t)))) {
    const relative = path.relative(root, file);
    const target = path.join(out, name, relative);
    const text = fs.readFileSync(file, 'utf8')
      .replace(imported, (whole, head, quote, module) => {
        if (module.startsWith('.') || module.startsWith('/')) return whole;
        const used = packages[module];
        if (!used) {
          console.error(`vendor.mjs: ${name}/${relative} imports '${module}', which the page does not carry`);
          failed = true;
          return whole;
        }
        let to = path.relative(path.dirname(target), path.join(out, module, used.entry));
        if (!to.startsWith('.')) to = `./${to}`;
        return `${head}${quote}${to.split(path.sep).join('/')}${quote}`;
      })
      // The maps are not copied: a browser's tools would ask for them in vain.
      .replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, text);
  }
}
process.exit(failed ? 1 : 0);

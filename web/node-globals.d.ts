// Node's global that zelvane.js looks for (it runs in Node too, as the npm
// package), for tsc --checkJs without Node's own types: absent in a
// browser, which is why zelvane.js asks typeof first.
declare var process: {
  versions?: { node?: string };
  getBuiltinModule?(name: string): { promises: { readFile(url: URL): Promise<Uint8Array> } };
} | undefined;

#!/usr/bin/env node
// Writes third-party-notices.txt: the licences of what the build copies into the pages
// (the two font families and the popover's template library). The packaging appends it to the
// program's notices file.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const root = join(import.meta.dirname, '..');
const bundled = [
  [
    '@fontsource-variable/manrope',
    'Manrope (variable, latin subset): the UI font of the pages',
    'SIL Open Font License 1.1',
  ],
  [
    '@fontsource-variable/inter',
    "Inter (variable, seven subsets): the UI font of the popover's sleek look",
    'SIL Open Font License 1.1',
  ],
  ['lit-html', 'lit-html: the templates that draw the popover', 'BSD 3-Clause License'],
];

const parts = bundled.map(([name, use, kind]) => {
  const dir = join(root, 'node_modules', name);
  const { version } = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  const licence = readFileSync(join(dir, 'LICENSE'), 'utf8').trim();
  return `${use}\nnpm package ${name} ${version}, ${kind}\n\n${licence}\n`;
});
const rule = `\n${'-'.repeat(72)}\n\n`;
writeFileSync(
  join(root, 'third-party-notices.txt'),
  `Fonts and libraries in the Kelpa Timer pages${rule}${parts.join(rule)}`,
);

// Writes the reference fixture for our colour-scheme generator: seed colours × scheme
// variants × light/dark (and a few contrast levels) → every colour role, as computed by the
// published reference implementation of the dynamic-colour algorithm.
//
// Not part of the build. Install the reference into a scratch folder outside the repository
// and point this script at it:
//   mkdir -p /tmp/mcu && cd /tmp/mcu && npm install @material/material-color-utilities@0.3.0
//   node scripts/color-scheme-fixture.mjs /tmp/mcu/node_modules > app/tests/color/color_scheme_fixture.json
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const modules = process.argv[2];
if (!modules) {
  console.error('usage: node color-scheme-fixture.mjs <node_modules folder holding @material/material-color-utilities>');
  process.exit(2);
}
const entry = path.join(modules, '@material/material-color-utilities/index.js');
const mcu = await import(pathToFileURL(entry).href);

const variants = {
  tonalSpot: mcu.SchemeTonalSpot,
  fidelity: mcu.SchemeFidelity,
  monochrome: mcu.SchemeMonochrome,
  neutral: mcu.SchemeNeutral,
  vibrant: mcu.SchemeVibrant,
  expressive: mcu.SchemeExpressive,
  content: mcu.SchemeContent,
  rainbow: mcu.SchemeRainbow,
  fruitSalad: mcu.SchemeFruitSalad,
};

// Our role names, in the order of ColorScheme; the reference spells one of them differently.
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'primaryFixed', 'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'secondaryFixed', 'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'tertiaryFixed', 'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer',
  'surfaceContainerHigh', 'surfaceContainerHighest', 'onSurfaceVariant',
  'outline', 'outlineVariant', 'shadow', 'scrim',
  'inverseSurface', 'onInverseSurface', 'inversePrimary', 'surfaceTint',
  'background', 'onBackground', 'surfaceVariant',
];
const referenceName = { onInverseSurface: 'inverseOnSurface' };

// The app's seven preset colours and its default, then colours that take the algorithm's
// rarer paths: greys, black and white (no hue), sRGB corners (chroma out of reach at most
// tones), a disliked dark yellow-green, a light yellow, and a seed with alpha.
const seeds = [
  0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, 0xFFD8C0C3, 0xFF665390,
  0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF,
  0xFFFF00FF, 0xFF6B6B12, 0xFFF5F0A0, 0xFF4285F4, 0x80B00020,
];
const contrastSeeds = [0xFF795548, 0xFF03A9F4, 0xFF6B6B12];
const contrastLevels = [-1, -0.5, 0.25, 0.5, 0.75, 1];

const hex = (argb) => (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

function scheme(seed, variant, dark, contrast) {
  const Variant = variants[variant];
  const s = new Variant(mcu.Hct.fromInt(seed), dark, contrast);
  const colors = roles.map((role) => {
    const color = mcu.MaterialDynamicColors[referenceName[role] ?? role];
    if (!color) throw new Error(`the reference has no role ${role}`);
    return hex(color.getArgb(s));
  });
  return { seed: hex(seed), variant, dark, contrast, colors };
}

const schemes = [];
for (const seed of seeds) {
  for (const variant of Object.keys(variants)) {
    for (const dark of [false, true]) schemes.push(scheme(seed, variant, dark, 0));
  }
}
for (const seed of contrastSeeds) {
  for (const variant of ['tonalSpot', 'content', 'monochrome', 'fidelity']) {
    for (const dark of [false, true]) {
      for (const contrast of contrastLevels) schemes.push(scheme(seed, variant, dark, contrast));
    }
  }
}

const lines = schemes.map((s) => '    ' + JSON.stringify(s));
process.stdout.write(
  '{\n  "reference": "@material/material-color-utilities 0.3.0",\n' +
  `  "roles": ${JSON.stringify(roles)},\n` +
  '  "schemes": [\n' + lines.join(',\n') + '\n  ]\n}\n');

import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import tailwindcss from '@tailwindcss/vite';
import { inlineScripts } from './vite-plugins/inline-scripts.js';
import { sharedChunkOf } from './vite-plugins/chunks.js';
import { emojiData } from './vite-plugins/emoji/index.js';

const fromHere = (path) => fileURLToPath(new URL(path, import.meta.url));

// The build output is compiled into the program and served from its own scheme: the three pages lie
// at the root, everything else under assets/ as "<logical name>-<8-character hash>.<ext>". No file
// is inlined as a data: URL and nothing is fetched from another origin.
export default defineConfig({
  plugins: [inlineScripts(), emojiData(), vue(), tailwindcss()],
  resolve: {
    alias: { '@': fromHere('./src') },
  },
  // The splash page shows the program's icon from its one source picture in manifest/icons.
  server: {
    fs: { allow: [fromHere('.'), fromHere('../manifest/icons')] },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    modulePreload: { polyfill: false },
    // The analytics library is one large chunk by design (it carries every extension).
    chunkSizeWarningLimit: 1000,
    rollupOptions: {
      input: {
        main: fromHere('./index.html'),
        help: fromHere('./help.html'),
        splashscreen: fromHere('./splashscreen.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
        manualChunks: sharedChunkOf,
      },
    },
  },
  test: {
    environment: 'happy-dom',
    // Mounting the whole main window takes seconds on a busy two-core machine; the default 5 s
    // limit made such tests fail by timing alone.
    testTimeout: 30000,
    hookTimeout: 30000,
    include: ['src/**/*.test.js', 'vite-plugins/**/*.test.js', 'scripts/**/*.test.js'],
    restoreMocks: true,
    unstubGlobals: true,
    unstubEnvs: true,
  },
});

import { defineConfig } from "vitest/config";

// The bundle is served by qxhost serve from one folder: relative asset paths, no CDN, no
// service worker. QX_WEB_OUT names that folder (CMake sets it to the build tree's).
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: process.env.QX_WEB_OUT ?? "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 2000,
    sourcemap: false,
    rollupOptions: {
      // React Flow marks its modules "use client" for server-rendering frameworks; a plain bundle
      // has no use for the directive and drops it.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: { environment: "node" },
});

// Start: the catalogue and the scene from the server, then the editor.
import "@xyflow/react/dist/style.css";
import "./style.css";
import { createRoot } from "react-dom/client";
import { api } from "./api";
import { App } from "./App";

const root = createRoot(document.getElementById("root")!);

Promise.all([api.catalog(), api.scene()])
  .then(([catalog, scene]) => root.render(<App catalog={catalog} scene={scene} />))
  .catch((e: Error) => {
    const hint = location.hash.includes("token=")
      ? ""
      : " (open the address qxhost serve printed: it ends in #token=...)";
    root.render(
      <p className="fatal">
        The editor cannot reach qxhost: {e.message}
        {hint}
      </p>,
    );
  });

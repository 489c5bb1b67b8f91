// The orbitable globe: the sphere render as the texture of a sphere whose every vertex sits where
// the renderer samples that longitude and latitude (x = cos lat sin lon, y = cos lat cos lon,
// z = sin lat, z up), seen so that it reads as the map does: north up, east to the right. With
// relief, the planet mesh of /api/mesh (a .glb in the host's frame) in the sphere's place, lit.
import { useEffect, useRef } from "react";
import * as THREE from "three";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import type { MeshAnswer } from "./api";

// The map's window [lon0, lat0, lon1, lat1] in degrees.
export type Window4 = [number, number, number, number];

// The host's axes in three.js's (y up): host (x, y, z) is three.js (x, z, y). The host's frame
// has x east of y seen from above the north pole, the mirror of a right-handed globe's, so a
// rotation alone would show every coastline reversed against the map; this one mirror (the same
// as viewing the host's frame in its own handedness) keeps the shapes as the map shows them.
export function globePosition(lonDeg: number, latDeg: number): [number, number, number] {
  const lon = (lonDeg * Math.PI) / 180;
  const lat = (latDeg * Math.PI) / 180;
  const x = Math.cos(lat) * Math.sin(lon);
  const y = Math.cos(lat) * Math.cos(lon);
  const z = Math.sin(lat);
  return [x, z, y];
}

// The host's frame at planet radius into the globe's at radius 1, as globePosition maps it: host
// (x, y, z) / radius is three.js (x, z, y). Column-major, as Matrix4.fromArray reads it.
export function hostToGlobe(radius: number): number[] {
  const s = 1 / radius;
  return [s, 0, 0, 0, 0, 0, s, 0, 0, s, 0, 0, 0, 0, 0, 1];
}

function disposeTree(root: THREE.Object3D) {
  root.traverse((o) => {
    if (o instanceof THREE.Mesh) {
      o.geometry.dispose();
      (Array.isArray(o.material) ? o.material : [o.material]).forEach((m: THREE.Material) => m.dispose());
    }
  });
}

function sphereGeometry(win: Window4, cols = 128, rows = 64): THREE.BufferGeometry {
  const [lon0, lat0, lon1, lat1] = win;
  const pos: number[] = [];
  const uv: number[] = [];
  const index: number[] = [];
  for (let j = 0; j <= rows; ++j) {
    for (let i = 0; i <= cols; ++i) {
      const u = i / cols;
      const v = j / rows;
      pos.push(...globePosition(lon0 + (lon1 - lon0) * u, lat0 + (lat1 - lat0) * v));
      uv.push(u, v);
    }
  }
  for (let j = 0; j < rows; ++j) {
    for (let i = 0; i < cols; ++i) {
      const a = j * (cols + 1) + i;
      const b = a + cols + 1;
      index.push(a, a + 1, b, a + 1, b + 1, b);
    }
  }
  const g = new THREE.BufferGeometry();
  g.setAttribute("position", new THREE.Float32BufferAttribute(pos, 3));
  g.setAttribute("uv", new THREE.Float32BufferAttribute(uv, 2));
  g.setIndex(index);
  return g;
}

export function Globe(props: {
  url: string | null;
  window: Window4;
  onHover?: (u: number, v: number) => void;
  // The planet mesh shown instead of the textured sphere; none: the sphere.
  relief?: MeshAnswer | null;
  // Once a relief mesh is shown: its vertex count, or why it could not be read.
  onRelief?: (vertices: number | null, error?: string) => void;
}) {
  const host = useRef<HTMLDivElement>(null);
  const state = useRef<{
    scene: THREE.Scene;
    mesh: THREE.Mesh;
    render: () => void;
    material: THREE.MeshBasicMaterial;
    relief: THREE.Object3D | null;
  } | null>(null);
  const reliefDone = useRef(props.onRelief);
  reliefDone.current = props.onRelief;
  const hover = useRef(props.onHover);
  hover.current = props.onHover;

  useEffect(() => {
    const el = host.current!;
    const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(window.devicePixelRatio);
    el.appendChild(renderer.domElement);
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(0x101418);
    const camera = new THREE.PerspectiveCamera(35, 1, 0.1, 100);
    camera.position.set(0, 0.6, 3.4);
    const material = new THREE.MeshBasicMaterial({ color: 0x333333, side: THREE.DoubleSide });
    const mesh = new THREE.Mesh(sphereGeometry(props.window), material);
    scene.add(mesh);
    // Light for the relief (the sphere's material takes none), from beside the viewer as it turns.
    scene.add(new THREE.AmbientLight(0xffffff, 0.3));
    const sun = new THREE.DirectionalLight(0xffffff, 1.4);
    sun.position.set(-1, 1, 0);
    camera.add(sun);
    scene.add(camera);
    const controls = new OrbitControls(camera, renderer.domElement);
    controls.enablePan = false;
    controls.minDistance = 1.3;
    controls.maxDistance = 10;
    const render = () => renderer.render(scene, camera);
    controls.addEventListener("change", render);
    const resize = () => {
      const w = el.clientWidth || 1;
      const h = el.clientHeight || 1;
      renderer.setSize(w, h);
      camera.aspect = w / h;
      camera.updateProjectionMatrix();
      render();
    };
    const observer = new ResizeObserver(resize);
    observer.observe(el);
    const ray = new THREE.Raycaster();
    const onMove = (e: PointerEvent) => {
      const r = renderer.domElement.getBoundingClientRect();
      const p = new THREE.Vector2(((e.clientX - r.left) / r.width) * 2 - 1, -((e.clientY - r.top) / r.height) * 2 + 1);
      ray.setFromCamera(p, camera);
      const hit = ray.intersectObject(mesh)[0];
      if (hit?.uv) hover.current?.(hit.uv.x, hit.uv.y);
    };
    renderer.domElement.addEventListener("pointermove", onMove);
    state.current = { scene, mesh, render, material, relief: null };
    resize();
    return () => {
      observer.disconnect();
      controls.dispose();
      renderer.domElement.removeEventListener("pointermove", onMove);
      mesh.geometry.dispose();
      material.map?.dispose();
      material.dispose();
      if (state.current?.relief) disposeTree(state.current.relief);
      renderer.dispose();
      el.removeChild(renderer.domElement);
      state.current = null;
    };
    // The window is applied by the effect below; the scene is built once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const [w0, w1, w2, w3] = props.window;
  useEffect(() => {
    const s = state.current;
    if (!s) return;
    s.mesh.geometry.dispose();
    s.mesh.geometry = sphereGeometry([w0, w1, w2, w3]);
    s.render();
  }, [w0, w1, w2, w3]);

  useEffect(() => {
    const s = state.current;
    if (!s || !props.url) return;
    let live = true;
    new THREE.TextureLoader().load(props.url, (tex) => {
      if (!live || !state.current) {
        tex.dispose();
        return;
      }
      tex.colorSpace = THREE.SRGBColorSpace;
      // Pixels as rendered: no smoothing between them when the globe is near.
      tex.magFilter = THREE.NearestFilter;
      s.material.map?.dispose();
      s.material.map = tex;
      s.material.color.set(0xffffff);
      s.material.needsUpdate = true;
      s.render();
    });
    return () => {
      live = false;
    };
  }, [props.url]);

  useEffect(() => {
    const s = state.current;
    if (!s) return;
    const drop = () => {
      if (!s.relief) return;
      s.scene.remove(s.relief);
      disposeTree(s.relief);
      s.relief = null;
    };
    if (!props.relief) {
      drop();
      s.mesh.visible = true;
      s.render();
      return;
    }
    let live = true;
    const { glb, radius } = props.relief;
    new GLTFLoader().parse(
      glb,
      "",
      (gltf) => {
        if (!live || !state.current) return disposeTree(gltf.scene);
        drop();
        const root = gltf.scene;
        root.matrixAutoUpdate = false;
        root.matrix.fromArray(hostToGlobe(radius));
        s.relief = root;
        s.scene.add(root);
        s.mesh.visible = false;
        let vertices = 0;
        root.traverse((o) => {
          if (o instanceof THREE.Mesh) vertices += o.geometry.getAttribute("position").count;
        });
        s.render();
        reliefDone.current?.(vertices);
      },
      (e) => live && reliefDone.current?.(null, `the planet mesh cannot be read: ${e.message}`),
    );
    return () => {
      live = false;
    };
  }, [props.relief]);

  return <div className="globe" ref={host} />;
}

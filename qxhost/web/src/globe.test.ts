import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { globePosition, hostToGlobe } from "./Globe";

describe("hostToGlobe", () => {
  // The mesh's vertices lie where the textured sphere shows the same longitude and latitude.
  it.each([
    [0, 0],
    [90, 0],
    [-135, 40],
    [10, -75],
    [0, 90],
  ])("puts the host's point of lon %d, lat %d on the sphere's", (lon, lat) => {
    const radius = 1000;
    const l = (lon * Math.PI) / 180;
    const b = (lat * Math.PI) / 180;
    const host = new THREE.Vector3(Math.cos(b) * Math.sin(l), Math.cos(b) * Math.cos(l), Math.sin(b));
    const p = host.multiplyScalar(radius).applyMatrix4(new THREE.Matrix4().fromArray(hostToGlobe(radius)));
    const [x, y, z] = globePosition(lon, lat);
    expect(p.x).toBeCloseTo(x, 12);
    expect(p.y).toBeCloseTo(y, 12);
    expect(p.z).toBeCloseTo(z, 12);
  });
});

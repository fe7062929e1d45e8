// The image namespace, and the image argument the menu and tray scripts take.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "image")) return;
  const { invoke, Resource } = api.core;

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba, width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke("plugin:image|from_bytes", { bytes }));
    }
    static async fromPath(path) {
      return new Image(await invoke("plugin:image|from_path", { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke("plugin:image|rgba", { rid: this.rid }));
    }
    async size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }

  // An image argument as the shell takes it: the resource id of an Image, made from a path or
  // bytes when the page gives those.
  async function imageRid(image) {
    if (image === null || image === undefined) return null;
    if (image instanceof Resource) return image.rid;
    if (typeof image === "number") return image;
    if (typeof image === "string") return (await Image.fromPath(image)).rid;
    return (await Image.fromBytes(image)).rid;
  }

  const image = Object.freeze({ Image });

  Object.defineProperty(api, "image", { value: image, enumerable: true });
  Object.defineProperty(window.__PLIVET_INTERNALS__, "imageRid", { value: imageRid });
})();

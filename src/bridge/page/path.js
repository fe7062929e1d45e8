// The path namespace: path arithmetic and the standard folders, answered by the program.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "path")) return;
  const { invoke } = api.core;

  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  const dir = (directory) => () => invoke("plugin:path|resolve_directory", { directory });

  const pathNs = Object.freeze({
    BaseDirectory,
    sep: () => window.__PLIVET_INTERNALS__.plugins.path.sep,
    delimiter: () => window.__PLIVET_INTERNALS__.plugins.path.delimiter,
    join: (...paths) => invoke("plugin:path|join", { paths }),
    resolve: (...paths) => invoke("plugin:path|resolve", { paths }),
    normalize: (path) => invoke("plugin:path|normalize", { path }),
    dirname: (path) => invoke("plugin:path|dirname", { path }),
    basename: (path, ext) => invoke("plugin:path|basename", { path, ext }),
    extname: (path) => invoke("plugin:path|extname", { path }),
    isAbsolute: (path) => invoke("plugin:path|is_absolute", { path }),
    homeDir: dir(BaseDirectory.Home),
    appDataDir: dir(BaseDirectory.AppData),
    appConfigDir: dir(BaseDirectory.AppConfig),
    documentDir: dir(BaseDirectory.Document),
    downloadDir: dir(BaseDirectory.Download),
    tempDir: dir(BaseDirectory.Temp),
  });

  Object.defineProperty(api, "path", { value: pathNs, enumerable: true });
})();

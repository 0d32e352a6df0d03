#!/usr/bin/env node
// The `mirkel` command of the npm package: runs the program of this
// machine's platform package (installed beside this one, as one of its
// optional dependencies) with the same arguments and standard streams, and
// ends as it ended. The platform package's programs are the release
// archive's own: nothing here reads or writes what passes between them.
"use strict";
const { spawn } = require("node:child_process");
const path = require("node:path");

const platforms = {
  "linux x64": { name: "mirkel-linux-x64", program: "bin/mirkel" },
  "linux arm64": { name: "mirkel-linux-arm64", program: "bin/mirkel" },
  "win32 x64": { name: "mirkel-win32-x64", program: "mirkel.exe" },
};

function stop(message) {
  process.stderr.write(`mirkel: ${message}\n`);
  process.exit(1);
}

const here = `${process.platform} ${process.arch}`;
const platform = platforms[here];
if (!platform) {
  stop(`no program for ${here}; there are programs for ${Object.keys(platforms).join(", ")}`);
}
let folder;
try {
  folder = path.dirname(require.resolve(`${platform.name}/package.json`));
} catch {
  stop(`the package ${platform.name} is not installed beside this one; ` +
    `install it with this one (npm install ${platform.name}-VERSION.tgz mirkel-VERSION.tgz)`);
}

const child = spawn(path.join(folder, platform.program), process.argv.slice(2), {
  stdio: "inherit",
  windowsHide: true,
});
// A signal for this process is the program's: it decides how to end.
const forwarded = ["SIGINT", "SIGTERM", "SIGHUP"];
for (const signal of forwarded) {
  process.on(signal, () => child.kill(signal));
}
child.on("error", (error) => stop(`cannot start ${path.join(folder, platform.program)}: ${error.message}`));
child.on("exit", (code, signal) => {
  if (signal) {
    for (const s of forwarded) process.removeAllListeners(s);
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code ?? 1);
});

#!/usr/bin/env python3
"""What `cmake --install` puts into a prefix:

  install_test.py CMAKE BUILD_DIR SOURCE_DIR SCRATCH

Both programs go into bin/, the README and the folder docs/ (without a Lua API reference written
into docs/modding) into share/doc/velmora/, so that the installed README's links to docs/... reach
their documents. An install of the build's
own type keeps the programs' debug information; a Release install (--config Release) takes it out
of the installed copies, which still run.
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys

CMAKE, BUILD, SOURCE, SCRATCH = sys.argv[1:5]
API_REFERENCE = "lua-api.md"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def install(prefix, *extra):
    shutil.rmtree(prefix, ignore_errors=True)
    result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix, *extra], capture_output=True, text=True)
    check(result.returncode == 0, "install %s: %s" % (list(extra), result.stderr[-500:]))


def has_debug_info(program):
    sections = subprocess.run(["readelf", "-S", "-W", program], capture_output=True, text=True, check=True).stdout
    return ".debug_info" in sections


def main():
    plain = os.path.join(SCRATCH, "plain")
    release = os.path.join(SCRATCH, "release")
    # The Lua API reference that the README writes beside the modding documents is never installed:
    # one is put there for the install when the checkout has none.
    api = os.path.join(SOURCE, "docs", "modding", API_REFERENCE)
    made_api = not os.path.exists(api)
    try:
        if made_api:
            with open(api, "w") as reference:
                reference.write("# Lua API\n")
        install(plain)
        doc = os.path.join(plain, "share", "doc", "velmora")
        check(filecmp.cmp(os.path.join(SOURCE, "README.md"), os.path.join(doc, "README.md"), shallow=False),
              "the README is installed")
        check(not os.path.exists(os.path.join(doc, "docs", "modding", API_REFERENCE)),
              "the Lua API reference is not installed")
        with open(os.path.join(doc, "README.md"), encoding="utf-8") as readme:
            links = set(re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", readme.read()))
        check(any(link.startswith("docs/") for link in links), "the README links to its documents")
        for link in sorted(links):
            check(os.path.isfile(os.path.join(doc, link)), "the installed README's link %s reaches a file" % link)
        for root, _, names in os.walk(os.path.join(SOURCE, "docs")):
            for name in names:
                if name == API_REFERENCE:
                    continue
                relative = os.path.relpath(os.path.join(root, name), os.path.join(SOURCE, "docs"))
                installed = os.path.join(doc, "docs", relative)
                check(os.path.isfile(installed) and filecmp.cmp(os.path.join(root, name), installed, shallow=False),
                      "docs/%s is installed" % relative)
        for program in ("velmora", "velmora-cli"):
            check(has_debug_info(os.path.join(plain, "bin", program)), "%s keeps its debug information" % program)
        shutil.rmtree(plain)

        install(release, "--config", "Release")
        for program in ("velmora", "velmora-cli"):
            path = os.path.join(release, "bin", program)
            check(not has_debug_info(path), "a Release install strips %s" % program)
            version = subprocess.run([path, "--version"], capture_output=True, text=True)
            check(version.returncode == 0 and version.stdout.startswith("Velmora "),
                  "the stripped %s runs: %r" % (program, version.stdout + version.stderr[-300:]))
    finally:
        if made_api:
            os.remove(api)
        shutil.rmtree(plain, ignore_errors=True)
        shutil.rmtree(release, ignore_errors=True)
    if failures:
        sys.exit("%d check(s) of the install failed" % len(failures))
    print("the install checks out")


if __name__ == "__main__":
    main()

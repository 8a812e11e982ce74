# The documents every Windows package and the ZIP of both widths carry, relative to the source
# folder: the license, the notices of what the module links statically, and the Windows guide
# with the picture it shows. Each goes beside the module under its own name.
set(CORVANTA_PACKAGE_DOCUMENTS LICENSE THIRD-PARTY-NOTICES.md docs/windows.md docs/panel.png)

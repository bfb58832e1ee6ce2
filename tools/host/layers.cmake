# The host's folders, lowest first, and the folders each one may include.
# This is the one place the order is written: the libraries link by it and
# the build fails on an include that runs the other way.
# tools/protocol, the link's grammar, lies below them all and is checked by
# the same rules (tools/protocol/CMakeLists.txt).
set(PBXLINK_HOST_LAYERS protocol common link store station central session web app)
set(PBXLINK_HOST_USES_protocol "")
set(PBXLINK_HOST_USES_common "")
set(PBXLINK_HOST_USES_link common protocol)
set(PBXLINK_HOST_USES_store common)
set(PBXLINK_HOST_USES_station common store)
set(PBXLINK_HOST_USES_central common store station)
set(PBXLINK_HOST_USES_session common link store station protocol)
set(PBXLINK_HOST_USES_web common store station)
set(PBXLINK_HOST_USES_app common link store station central session web protocol)
# SQLite is the store's alone: no other folder includes its header.
set(PBXLINK_HOST_SQLITE_FOLDER store)

# The browser oracle (web/oracle/): quarvel-json's playback held to what Debian's chromium and
# firefox-esr show of byte-built fixtures and of the corpus, and cut files mended by quarvel-fix
# shown with every whole frame; under Node.js with puppeteer-core from web/node_modules (`npm ci`
# in web/). It needs both browsers and takes about half a
# minute, so it carries the label `browsers`, which the usual presets leave out; CI runs it:
#
#   ctest --test-dir build/release -L browsers --output-on-failure
find_program(QUARVEL_NODE node)
if(QUARVEL_NODE)
  add_test(NAME browsers COMMAND ${QUARVEL_NODE} --test ${PROJECT_SOURCE_DIR}/web/oracle/)
  set(quarvel_browsers_environment "QUARVEL_JSON=$<TARGET_FILE:quarvel-json>")
  if(TARGET quarvel-fix)
    list(APPEND quarvel_browsers_environment "QUARVEL_FIX=$<TARGET_FILE:quarvel-fix>")
  endif()
  set_tests_properties(browsers PROPERTIES LABELS browsers TIMEOUT 600
    ENVIRONMENT "${quarvel_browsers_environment}")
endif()

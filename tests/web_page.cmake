# The browser client: its modules under Node's own test runner, then the page in Debian's
# chromium, driven by the vendored puppeteer-core as a phone, against the real headless server.
find_program(LUMIVO_NODE NAMES node nodejs REQUIRED)
set(web_tests ${CMAKE_CURRENT_SOURCE_DIR}/web)
file(GLOB web_unit_tests CONFIGURE_DEPENDS ${web_tests}/*.test.mjs)
add_test(NAME WebPage.Modules COMMAND ${LUMIVO_NODE} --test ${web_unit_tests})
set_tests_properties(WebPage.Modules PROPERTIES TIMEOUT 120)

# The npm packages, installed offline from the tarballs kept in the tree, each checked against
# the lockfile's integrity.
set(web_modules ${CMAKE_CURRENT_BINARY_DIR}/web-modules)
add_test(NAME WebPage.InstallVendoredPackages
         COMMAND ${LUMIVO_NODE} ${web_tests}/install-vendored.mjs ${web_modules})
set_tests_properties(WebPage.InstallVendoredPackages PROPERTIES
                     TIMEOUT 300 FIXTURES_SETUP web_modules RESOURCE_LOCK web_modules)

if(TARGET LumivoServer)
  find_program(LUMIVO_CHROMIUM NAMES chromium chromium-browser REQUIRED)
  set(web_env
      "LUMIVO_SERVER_BINARY=$<TARGET_FILE:LumivoServer>"
      "LUMIVO_NODE_MODULES=${web_modules}"
      "LUMIVO_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots/web"
      "CHROMIUM=${LUMIVO_CHROMIUM}")
  add_test(NAME WebPage.PhoneAgainstHeadlessServer
           COMMAND ${LUMIVO_NODE} --test ${web_tests}/browser/page.test.mjs)
  # One browser at a time: each takes a few hundred MB and two cores while it draws.
  set_tests_properties(WebPage.PhoneAgainstHeadlessServer PROPERTIES
                       ENVIRONMENT "${web_env}" TIMEOUT 1500 FIXTURES_REQUIRED web_modules
                       RESOURCE_LOCK chromium)
  add_test(NAME WebPage.PhoneOverHttps
           COMMAND ${LUMIVO_NODE} --test ${web_tests}/browser/https.test.mjs)
  set_tests_properties(WebPage.PhoneOverHttps PROPERTIES
                       ENVIRONMENT "${web_env}" TIMEOUT 600 FIXTURES_REQUIRED web_modules
                       RESOURCE_LOCK chromium)
endif()

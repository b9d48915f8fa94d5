# Settings of the build (names as the command runner's --set takes them). No real key, token or
# host of any existing service is written here: keys and tokens are empty, hosts are public defaults.
set(PEL_SETTING_NAMES
  giphy_api_base giphy_web_base giphy_default_key feedback_base feedback_token device_id_salt
  update_endpoint update_pubkey analytics_project_key analytics_host maker_website giphy_key_page)

set(giphy_api_base "https://api.giphy.com" CACHE STRING "GIPHY API address, scheme included")
set(giphy_web_base "https://giphy.com" CACHE STRING "GIPHY web address, scheme included")
set(giphy_default_key "" CACHE STRING "Default GIPHY API key of the build")
set(feedback_base "" CACHE STRING "Feedback service address; requests go to base + /message")
set(feedback_token "" CACHE STRING "Feedback service access token")
set(device_id_salt "" CACHE STRING "Device-id salt for the analytics device hash")
set(update_endpoint "" CACHE STRING "Update endpoint template ending /{{target}}/{{arch}}/{{current_version}}")
set(update_pubkey "" CACHE STRING "Minisign public key for updates (base64 of the key file)")
set(analytics_project_key "" CACHE STRING "Analytics project key; empty turns analytics off")
set(analytics_host "" CACHE STRING "Analytics ingestion host")
set(maker_website "https://example.com/pel-loma" CACHE STRING "The maker's website link")
set(giphy_key_page "https://developers.giphy.com/dashboard/" CACHE STRING "GIPHY's page for obtaining an API key")

# Written as C++ raw string literals into a generated include of src/platform/build_settings.cpp.
set(PEL_SETTING_ROWS "")
foreach(name IN LISTS PEL_SETTING_NAMES)
  string(APPEND PEL_SETTING_ROWS "    {\"${name}\", R\"pelsetting(${${name}})pelsetting\"},\n")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.inc.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.inc @ONLY)

# Embeds the page templates and the chart library into olb_viewer.
# Included inside olb_subsystem(viewer). An assembler file with .incbin pulls
# the bytes in at build time; OBJECT_DEPENDS rebuilds it when an asset changes.
set(OLB_CHART_JS ${PROJECT_SOURCE_DIR}/node_modules/chart.js/dist/chart.umd.min.js)
if(NOT EXISTS ${OLB_CHART_JS})
  message(FATAL_ERROR "Chart.js is missing (${OLB_CHART_JS}): run scripts/bootstrap.sh (npm ci) first")
endif()

# The two pages share assets/run_page_common.js: it replaces the line
# "// olb:include run_page_common.js" of each page, which is written to
# generated/ (only when its text changed, so nothing rebuilds needlessly).
# Editing a page or the shared script re-runs this step.
set(olb_page_common ${PROJECT_SOURCE_DIR}/assets/run_page_common.js)
file(READ ${olb_page_common} olb_page_common_text)
foreach(page dashboard report)
  set(page_source ${PROJECT_SOURCE_DIR}/assets/${page}.html)
  file(READ ${page_source} page_text)
  string(FIND "${page_text}" "// olb:include run_page_common.js\n" include_at)
  if(include_at EQUAL -1)
    message(FATAL_ERROR "${page_source} lacks the line '// olb:include run_page_common.js'")
  endif()
  string(REPLACE "// olb:include run_page_common.js\n" "${olb_page_common_text}" page_text "${page_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/generated/${page}.html.new "${page_text}")
  configure_file(${PROJECT_BINARY_DIR}/generated/${page}.html.new
                 ${PROJECT_BINARY_DIR}/generated/${page}.html COPYONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_source})
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${olb_page_common})

set(olb_viewer_assets
    dashboard_html ${PROJECT_BINARY_DIR}/generated/dashboard.html
    report_html ${PROJECT_BINARY_DIR}/generated/report.html
    chart_js ${OLB_CHART_JS})

set(olb_assets_asm "#include \"viewer/asset_symbols.h\"\n")
set(olb_asset_files "")
list(LENGTH olb_viewer_assets olb_asset_count)
math(EXPR olb_asset_last "${olb_asset_count} - 1")
foreach(i RANGE 0 ${olb_asset_last} 2)
  math(EXPR j "${i} + 1")
  list(GET olb_viewer_assets ${i} asset_name)
  list(GET olb_viewer_assets ${j} asset_file)
  list(APPEND olb_asset_files ${asset_file})
  string(APPEND olb_assets_asm "OLB_ASSET(${asset_name}, \"${asset_file}\")\n")
endforeach()
string(APPEND olb_assets_asm "OLB_ASSETS_END\n")

set(olb_assets_out ${PROJECT_BINARY_DIR}/generated/viewer_assets.S)
file(CONFIGURE OUTPUT ${olb_assets_out} CONTENT "${olb_assets_asm}" @ONLY)
target_sources(olb_viewer PRIVATE ${olb_assets_out})
set_source_files_properties(${olb_assets_out} PROPERTIES OBJECT_DEPENDS "${olb_asset_files}")
target_include_directories(olb_viewer PRIVATE ${PROJECT_SOURCE_DIR}/src)

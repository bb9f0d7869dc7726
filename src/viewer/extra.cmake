# Embeds the page templates and the chart library into olb_viewer.
# Included inside olb_subsystem(viewer). An assembler file with .incbin pulls
# the bytes in at build time; OBJECT_DEPENDS rebuilds it when an asset changes.
set(OLB_CHART_JS ${PROJECT_SOURCE_DIR}/node_modules/chart.js/dist/chart.umd.min.js)
if(NOT EXISTS ${OLB_CHART_JS})
  message(FATAL_ERROR "Chart.js is missing (${OLB_CHART_JS}): run scripts/bootstrap.sh (npm ci) first")
endif()

set(olb_viewer_assets
    dashboard_html ${PROJECT_SOURCE_DIR}/assets/dashboard.html
    report_html ${PROJECT_SOURCE_DIR}/assets/report.html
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

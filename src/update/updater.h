#pragma once
// The self-update: the check for a newer release, its verified download and
// its installation over the running executable. Only the standalone
// executable checks, downloads or installs; a development build never makes
// a request. The pieces:
#include "update/download.h"        // download_update, calculate_sha256
#include "update/format_size.h"     // format_size
#include "update/install.h"         // apply_update, get_executable_path, clean-up
#include "update/manifest.h"        // UpdateInfo, read_manifest
#include "update/notice.h"          // print_update_notice
#include "update/platform_key.h"    // get_platform_key
#include "update/standalone.h"      // is_standalone
#include "update/update_check.h"    // check_for_updates
#include "update/version_number.h"  // parse_version, is_newer_version

/*
 * Deletion goes main file first, then each suffixed companion, through the error_code overload of
 * std::filesystem::remove, which reports a missing file as success.
 */
#include "store/database_files.h"

namespace olb::store {

std::error_code remove_database(const std::filesystem::path& db_path) {
    std::error_code error;
    std::filesystem::remove(db_path, error);
    if (error) {
        return error;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::path companion = db_path;
        companion += suffix;
        std::filesystem::remove(companion, error);
        if (error) {
            return error;
        }
    }
    return {};
}

}  // namespace olb::store

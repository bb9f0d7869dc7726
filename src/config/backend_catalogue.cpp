/*
 * Looks a service up in the constant table by a plain scan. The two predicates are not opposites:
 * an unknown name is neither cloud nor local, so both return false.
 */
#include "config/backend_catalogue.h"

namespace olb::config {

const BackendInfo* find_backend_info(std::string_view name) {
    for (const BackendInfo& backend : BACKENDS) {
        if (backend.name == name) {
            return &backend;
        }
    }
    return nullptr;
}

bool is_cloud_backend(std::string_view name) {
    const BackendInfo* backend = find_backend_info(name);
    return backend != nullptr && !backend->local;
}

bool is_local_backend(std::string_view name) {
    const BackendInfo* backend = find_backend_info(name);
    return backend != nullptr && backend->local;
}

}  // namespace olb::config

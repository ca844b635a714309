// The port adapters that read a retrieved (or checked-out) source folder and compare what was
// read: pure work on local files, no CLI and no captured service.
#pragma once

#include "app_ports/app_ports.h"

namespace quillmark::server::ports {

// Dispatches on the type to its local reader; a reader's failure becomes an `Operation` error
// with the reader's display text. Revenue Cloud record types are refused without reading.
decltype(app_ports::AppPorts::local_source_reader) make_local_source_reader();

// The field comparison of one type; never fails.
decltype(app_ports::AppPorts::field_comparer) make_field_comparer();

} // namespace quillmark::server::ports

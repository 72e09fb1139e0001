// What every source the resource compiler writes defines: registerAll puts
// the script's resources into the module's tables. A static initialiser of
// that source has run it before main; code that empties the tables (tests)
// calls it to put them back.
#pragma once

namespace compiled_resources {

void registerAll();

}  // namespace compiled_resources

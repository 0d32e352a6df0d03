#include <utility>

#include "cli/options.h"
#include "manual/manual.h"

namespace manual {

Reference reference(std::string version) {
  cli::Options o;
  // The command set's -base and -key start from the process-wide defaults.
  std::vector<flags::FlagSet::Entry> process = cli::processSet("mirkel", o).entries();
  return Reference{std::move(version), cli::commandDocs(), cli::commandSet("mirkel", o).entries(),
                   std::move(process)};
}

}  // namespace manual

#include "lib/run.hpp"

#include <casement/fatal.hpp>

namespace quorvanta::lib {

void run() { casement::fatal("not assembled yet"); }

}  // namespace quorvanta::lib

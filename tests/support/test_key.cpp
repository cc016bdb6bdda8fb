// The only definition of the factory of test keys (casement/test_key.hpp).
#include <casement/test_key.hpp>

namespace casement {

TestKey make_test_key() { return TestKey(); }

}  // namespace casement

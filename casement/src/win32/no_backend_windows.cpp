// Windows has no window backend yet: the Win32 and WebView2 one is still to
// be written. Creating the application says so, and the program ends with
// its fatal error instead of showing nothing.
#include <casement/app.hpp>

namespace casement {

Result<std::unique_ptr<App>> App::create(AppOptions) { return fail("this build has no window backend yet"); }

}  // namespace casement

#pragma once
// Every field of a window entry, declared once. Each row gives
//   X(member, "configuration key", kind, default, window shell option, "meaning")
// and the entry record (main_window_spec.hpp), the configuration reader's key
// check, defaults and reading, the generated record and the window shell's
// options all follow from it. A kind names the field's type (namespace kind
// in main_window_spec.hpp); the generator's reader and emitter have one
// overload per kind (tools/codegen/config_reader.cpp, context_emitter.cpp).
// The option is SHELL(name) of casement::WindowOptions, or NONE.
// Sizes and positions are logical pixels; sizes are of the client area.
#define QUORVANTA_WINDOW_FIELDS(X)                                                                                      \
    X(label, "label", Label, {}, SHELL(label), "unique window name; used by the access tables and the page services")  \
    X(create, "create", Flag, true, NONE, "create this window at start-up")                                             \
    X(url, "url", Address, (StartAddress{std::string("index.html")}), NONE,                                            \
      "what the web view loads first: an absolute web address or a path inside the local origin")                      \
    X(user_agent, "userAgent", OptionalText, {}, NONE, "the engine's user-agent string when absent")                   \
    X(drag_drop_enabled, "dragDropEnabled", Flag, true, NONE, "file drops go to the shell, not to the page")           \
    X(center, "center", Flag, false, SHELL(center), "centre the window on its screen")                                 \
    X(x, "x", OptionalNumber, {}, SHELL(x), "left edge; absent: the desktop places the window")                        \
    X(y, "y", OptionalNumber, {}, SHELL(y), "top edge; absent: the desktop places the window")                         \
    X(width, "width", Size, 800, SHELL(width), "client area width")                                                    \
    X(height, "height", Size, 600, SHELL(height), "client area height")                                                \
    X(min_width, "minWidth", OptionalSize, {}, SHELL(min_width), "smallest client area width")                         \
    X(min_height, "minHeight", OptionalSize, {}, SHELL(min_height), "smallest client area height")                     \
    X(max_width, "maxWidth", OptionalSize, {}, SHELL(max_width), "largest client area width")                          \
    X(max_height, "maxHeight", OptionalSize, {}, SHELL(max_height), "largest client area height")                      \
    X(prevent_overflow, "preventOverflow", Overflow, {}, NONE, "keep the window inside its screen, with a margin")     \
    X(resizable, "resizable", Flag, true, SHELL(resizable), "the user may resize the window")                          \
    X(maximizable, "maximizable", Flag, true, SHELL(maximizable), "the window can be maximised")                       \
    X(minimizable, "minimizable", Flag, true, SHELL(minimizable), "the window can be minimised")                       \
    X(closable, "closable", Flag, true, SHELL(closable), "the window can be closed by the user")                       \
    X(title, "title", Text, "casement app", SHELL(title), "window caption, also shown on the taskbar button")          \
    X(fullscreen, "fullscreen", Flag, false, SHELL(fullscreen), "start in full screen")                                \
    X(focus, "focus", Flag, true, SHELL(focus), "take the keyboard focus when shown")                                  \
    X(focusable, "focusable", Flag, true, SHELL(focusable), "the window can take the keyboard focus at all")           \
    X(transparent, "transparent", Flag, false, NONE, "a transparent window background")                               \
    X(maximized, "maximized", Flag, false, SHELL(maximized), "start maximised")                                        \
    X(visible, "visible", Flag, true, SHELL(visible), "show the window at start-up")                                   \
    X(decorations, "decorations", Flag, true, SHELL(decorations), "native title bar and borders")                      \
    X(always_on_bottom, "alwaysOnBottom", Flag, false, SHELL(always_on_bottom), "keep below other windows")            \
    X(always_on_top, "alwaysOnTop", Flag, false, SHELL(always_on_top), "keep above other windows")                     \
    X(visible_on_all_workspaces, "visibleOnAllWorkspaces", Flag, false, SHELL(visible_on_all_workspaces),              \
      "show on every workspace")                                                                                        \
    X(content_protected, "contentProtected", Flag, false, NONE, "hide the window from screen capture")                 \
    X(skip_taskbar, "skipTaskbar", Flag, false, SHELL(skip_taskbar), "no taskbar button")                              \
    X(window_classname, "windowClassname", OptionalText, {}, NONE, "the native window class name")                     \
    X(theme, "theme", OptionalChoice<window::Theme>, {}, SHELL(theme), "light or dark title bar; absent: the desktop's")       \
    X(title_bar_style, "titleBarStyle", Choice<window::TitleBarStyle>, TitleBarStyle::visible, NONE, "macOS title bar style")  \
    X(traffic_light_position, "trafficLightPosition", Point, {}, NONE, "macOS window button position")                 \
    X(hidden_title, "hiddenTitle", Flag, false, NONE, "macOS: hide the title text")                                    \
    X(accept_first_mouse, "acceptFirstMouse", Flag, false, NONE, "macOS: the first click also reaches the page")       \
    X(tabbing_identifier, "tabbingIdentifier", OptionalText, {}, NONE, "macOS window tab group")                       \
    X(additional_browser_args, "additionalBrowserArgs", OptionalText, {}, NONE,                                        \
      "the engine's switches; absent: the shell's defaults")                                                            \
    X(shadow, "shadow", Flag, true, NONE, "a shadow around an undecorated window")                                     \
    X(window_effects, "windowEffects", TextList, {}, NONE, "window material effects")                                  \
    X(incognito, "incognito", Flag, false, NONE, "no persistent profile")                                              \
    X(parent, "parent", OptionalText, {}, NONE, "label of the owning window; absent: a top-level window")              \
    X(proxy_url, "proxyUrl", Proxy, {}, NONE, "http or socks5 proxy of the engine")                                    \
    X(zoom_hotkeys_enabled, "zoomHotkeysEnabled", Flag, false, NONE, "Ctrl+plus/minus and Ctrl+wheel zoom the page")   \
    X(browser_extensions_enabled, "browserExtensionsEnabled", Flag, false, NONE, "the engine's extensions")            \
    X(use_https_scheme, "useHttpsScheme", Flag, false, NONE, "serve the local origin as https")                        \
    X(devtools, "devtools", OptionalFlag, {}, NONE, "developer tools (this shell keeps them off)")                     \
    X(background_color, "backgroundColor", Color, {}, NONE, "window background before the page paints")               \
    X(background_throttling, "backgroundThrottling", OptionalChoice<window::BackgroundThrottling>, {}, NONE,                   \
      "what the engine does with hidden pages")                                                                          \
    X(javascript_disabled, "javascriptDisabled", Flag, false, NONE, "turn the page's scripts off")                     \
    X(allow_link_preview, "allowLinkPreview", Flag, true, NONE, "macOS/iOS link previews")                             \
    X(disable_input_accessory_view, "disableInputAccessoryView", Flag, false, NONE, "iOS keyboard accessory bar")      \
    X(data_directory, "dataDirectory", OptionalText, {}, NONE, "the engine's data folder; relative to the user's")     \
    X(data_store_identifier, "dataStoreIdentifier", StoreId, {}, NONE, "macOS/iOS web data store")                     \
    X(scroll_bar_style, "scrollBarStyle", Choice<window::ScrollBarStyle>, ScrollBarStyle::default_style, NONE,                 \
      "the engine's scroll bar style")                                                                                  \
    X(activity_name, "activityName", OptionalText, {}, NONE, "Android activity")                                       \
    X(created_by_activity_name, "createdByActivityName", OptionalText, {}, NONE, "Android activity")                   \
    X(requested_by_scene_identifier, "requestedBySceneIdentifier", OptionalText, {}, NONE, "iOS scene")                \
    X(general_autofill_enabled, "generalAutofillEnabled", Flag, true, NONE, "the engine's form autofill")

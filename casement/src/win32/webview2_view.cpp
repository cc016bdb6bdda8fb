/*
 * Runs a WebView2 browser inside a native window and carries requests, messages, scripts and keys
 * between the engine and the shared WebView layer. open_window comes first, because set_up creates
 * the controller on that window's handle. attach_engine and attach_popup both go through set_up,
 * configure and add_scripts, and the first navigation or the popup's hand-over waits until every
 * script is in. controller_ and webview_ are empty before that and again after close_engine.
 * document_ numbers the top documents, and with the origin it tells which document sent a message.
 */
#include "win32/webview2_view.hpp"

#include "loop_link.hpp"
#include "page_contract.hpp"
#include "win32/edit_keys.hpp"
#include "win32/hresult_text.hpp"
#include "win32/live_window_win32.hpp"

#include <casement/win32/wide_text.hpp>

#include <fmt/format.h>
#include <shlwapi.h>

#include <memory>

namespace casement::win32 {

namespace {

// Texts the engine hands out belong to the caller, who frees them.
struct EngineText {
    // Filled through its address by one getter call. A second call into the same object would
    // overwrite the pointer and leak the first text.
    LPWSTR text = nullptr;
    // CoTaskMemFree takes null, so a text that no getter filled needs no test here.
    ~EngineText() { ::CoTaskMemFree(text); }
    std::string utf8() const { return text ? to_utf8(text).value_or(std::string()) : std::string(); }
};


// The shared host channel over WebView2's own postMessage, taken once.
std::string webview2_host_channel_script() {
    // bind fixes the function and its receiver now, so a page that later replaces postMessage does
    // not change where send goes.
    return host_channel_script(R"js(  const webview = globalThis.chrome && globalThis.chrome.webview;
  if (!webview || typeof webview.postMessage !== "function") return;
  const send = webview.postMessage.bind(webview);)js");
}

// Sorts an evaluation into three results: the call itself failed, the script ran and gave JSON, or
// the script threw. Only the last carries ErrorKind::script_failed, with a text such as
// "TypeError: x is not a function".
Result<std::string> script_outcome(HRESULT result, ICoreWebView2ExecuteScriptResult* outcome) {
    if (FAILED(result) || !outcome) return fail("the script failed: " + describe(result));
    // FALSE beforehand, so a getter that fails counts as a script that did not succeed.
    BOOL succeeded = FALSE;
    outcome->get_Succeeded(&succeeded);
    if (succeeded) {
        EngineText json;
        outcome->get_ResultAsJson(&json.text);
        // No text becomes the JSON word null, so a caller that parses the answer still gets valid
        // JSON.
        return json.text ? json.utf8() : std::string("null");
    }
    ComPtr<ICoreWebView2ScriptException> exception;
    EngineText name, message;
    if (SUCCEEDED(outcome->get_Exception(exception.out())) && exception) {
        exception->get_Name(&name.text);
        exception->get_Message(&message.text);
    }
    return fail(name.utf8() + ": " + message.utf8(), ErrorKind::script_failed);
}

// The engine wants a phrase beside the status number. A status not listed falls back by range: 206
// gives "OK" and 502 gives "Error".
const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 204: return L"No Content";
        case 400: return L"Bad Request";
        case 403: return L"Forbidden";
        case 404: return L"Not Found";
        case 413: return L"Payload Too Large";
        case 500: return L"Internal Server Error";
        default: return status < 400 ? L"OK" : L"Error";
    }
}

// The body as the engine streams it, cut one byte past the limit so that an
// oversized one is recognised without being held whole.
Bytes read_body(IStream* stream) {
    Bytes body;
    if (!stream) return body;
    std::uint8_t chunk[64 * 1024];
    ULONG read = 0;
    // The size is tested before each read, so the body may end up to one chunk (64 KiB) over the
    // limit; a size above the limit is the sign of an oversized body. A stream can report its end
    // as success with nothing read, hence the test of read.
    while (body.size() <= max_page_payload_bytes && SUCCEEDED(stream->Read(chunk, sizeof(chunk), &read)) && read > 0)
        body.insert(body.end(), chunk, chunk + read);
    return body;
}

}  // namespace

// Makes neither the window nor the engine: open_window does the first, attach_engine or
// attach_popup the second.
Win32WebView::Win32WebView(const WindowOptions& window, WebViewSetup setup, const EngineOptions& engine,
                           std::shared_ptr<LoopLink> loop, NewWindowRequested new_window_requested)
    : WebView(window, std::move(setup), std::move(loop)),
      engine_(engine),
      new_window_requested_(std::move(new_window_requested)) {}

// The event handlers set in configure hold a bare this, so the controller is closed here, before
// the members they use are destroyed. After close_engine there is none left to close.
Win32WebView::~Win32WebView() {
    if (controller_) controller_->Close();
}

// Ties the view to the window's events before the window exists, so none is missed. The lambdas
// look at controller_ and menu_ each time they run, because both are made later than the window.
Result<void> Win32WebView::open_window(const WindowOptions& window, const std::wstring& class_name,
                                       WindowEvents events) {
    // A resize before the controller exists is not lost: configure takes the bounds from the
    // client area as it is then.
    events.resized = [this](RECT client) {
        if (controller_) controller_->put_Bounds(client);
    };
    events.message = [this](UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
        return menu_ ? menu_->on_message(message, wparam, lparam) : std::nullopt;
    };
    // The caller's handler is moved into the capture before the member is assigned, so this lambda
    // wraps it and both run, this view's part first.
    events.destroyed = [this, destroyed = std::move(events.destroyed)] {
        // A page's request still open goes with the window.
        popup_request_.reset();
        if (destroyed) destroyed();
    };
    auto made = NativeWindow::create(window, class_name, std::move(events));
    if (!made) return std::unexpected(made.error());
    window_ = std::move(*made);
    // The web view refuses drops from outside (AllowExternalDrop, below) and
    // the host window takes them. Should OLE refuse the registration, the
    // window still opens: drops then reach nothing, the page included.
    if (!engine_.drop_to_page && engine_.drop_to_shell)
        (void)window_->accept_file_drops([this](const FileDrop& drop) {
            // Looked up at the time of the drop, so a handler set or changed after the window
            // opened is the one that runs.
            if (file_dropped_) file_dropped_(drop);
        });
    return {};
}

// The WindowMenu is made on first use and then kept, even when an empty menu is set later. The
// window's message hook and the accelerator handler both go through menu_ and do nothing until it
// exists.
Result<void> Win32WebView::set_window_menu(std::optional<MenuTree> menu, WindowMenu::Chosen on_chosen) {
    if (!window_ || !window_->handle()) return fail("the window is gone", ErrorKind::gone);
    if (!menu_) menu_ = std::make_unique<WindowMenu>(*window_);
    return menu_->set(std::move(menu), std::move(on_chosen));
}

// For a window the program opens itself. Failures reach the caller through `failed`, unlike a
// popup's, which end in give_up_popup.
void Win32WebView::attach_engine(ComPtr<ICoreWebView2Environment> environment, std::function<void(std::string)> failed) {
    set_up(std::move(environment), true,
           [this] {
               // Runs after the last step of add_scripts. Navigating any earlier could load the
               // start page without the host channel or an init script.
               navigate_impl(setup().start_url);
               mark_ready();
           },
           std::move(failed));
}

// For a window a page asked for. Nothing is navigated here: once the new web view is handed over,
// the engine loads the requested page into it.
void Win32WebView::attach_popup(ComPtr<ICoreWebView2Environment> environment, NewWindowRequest request) {
    // Stored before set_up, which may call its failure function before it returns; give_up_popup
    // must find the request then.
    popup_request_ = std::move(request);
    // A popup that cannot be made is no fault of the program's: the page gets no window.
    set_up(std::move(environment), false, [this] { hand_over_popup(); }, [this](std::string) { give_up_popup(); });
}

// Shuts the browser while the window may stay. Afterwards navigate_impl does nothing and
// evaluate_impl answers with an error.
void Win32WebView::close_engine() {
    // Creation of the controller may still be under way. The flag makes set_up's callback close a
    // controller that arrives late instead of installing it.
    engine_closed_ = true;
    if (controller_) controller_->Close();
    // The engine's process ends only once nothing of this view is held.
    controller_ = {};
    webview_ = {};
}

// The request may be gone by now, since the window's destroyed event drops it while the engine is
// still being made. That case and a refused hand-over end the same way.
void Win32WebView::hand_over_popup() {
    if (!popup_request_ || !popup_request_->hand_over(webview_.get())) return give_up_popup();
    popup_request_.reset();
    mark_ready();
}

// Dropping the request tells the page it gets no window; the native window made for it has to go
// as well.
void Win32WebView::give_up_popup() {
    popup_request_.reset();
    // Goes as a closed window goes, so the application lets go of it; from
    // the loop, since this may run inside one of the engine's callbacks.
    post([this] {
        if (window_) window_->destroy();
    });
}

// Creates the controller, configures it and adds the scripts. `installed` runs when all of that is
// done, `failed` when a step fails, possibly before this returns. Neither is called from the
// callback once the view is gone or its engine closed.
void Win32WebView::set_up(ComPtr<ICoreWebView2Environment> environment, bool first_load,
                          std::function<void()> installed, std::function<void(std::string)> failed) {
    environment_ = std::move(environment);
    // The callback may come after the view has been destroyed. It holds a bare this, so the weak
    // pointer is tested before any member is touched.
    auto weak = std::weak_ptr<WebView>(shared());
    auto handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::adopt(
        make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [this, weak, first_load, installed, failed](HRESULT result, ICoreWebView2Controller* controller) {
                if (weak.expired() || !alive()) return S_OK;
                // A controller made after close_engine would keep a browser running that nobody
                // uses, so it is closed at once.
                if (engine_closed_) {
                    if (controller) controller->Close();
                    return S_OK;
                }
                if (FAILED(result) || !controller) {
                    failed("cannot create the web view: " + describe(result));
                    return S_OK;
                }
                // Handlers and settings are in place before add_scripts, and so before the first
                // document can load.
                if (auto configured = configure(controller); !configured) {
                    failed(configured.error().message);
                    return S_OK;
                }
                add_scripts(first_load, installed, failed);
                return S_OK;
            }));
    // When the call itself fails the handler never runs, so the failure is reported from here.
    if (HRESULT result = environment_->CreateCoreWebView2Controller(window_->handle(), handler.get()); FAILED(result))
        failed("cannot create the web view: " + describe(result));
}

// Fails only without an engine object, without settings or on a bad scheme name. Other settings
// and registrations are made without looking at their results, so a runtime that lacks one still
// gives a working view.
Result<void> Win32WebView::configure(ICoreWebView2Controller* controller) {
    // The engine lends the controller for the length of its callback; the view needs a reference
    // of its own to keep it.
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller_->get_CoreWebView2(webview_.out())) || !webview_)
        return fail("the web view has no engine object");
    // The window may have changed size while the controller was being made, so the current client
    // area is used.
    controller_->put_Bounds(window_->client_rect());
    // Files from outside reach the page only when the entry gives it drops;
    // otherwise the host window's drop target has them (open_window).
    if (auto controller4 = controller_.query<ICoreWebView2Controller4>())
        controller4->put_AllowExternalDrop(engine_.drop_to_page ? TRUE : FALSE);

    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview_->get_Settings(settings.out())) || !settings) return fail("the web view has no settings");
    settings->put_IsStatusBarEnabled(FALSE);
    // Covers Ctrl with the wheel or with plus and minus. Pinch zoom is a separate switch, set from
    // the same option below.
    settings->put_IsZoomControlEnabled(engine_.zoom_hotkeys_enabled);
    settings->put_IsScriptEnabled(TRUE);
    settings->put_AreDevToolsEnabled(engine_.devtools_enabled);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    // The numbered settings interfaces came with later runtimes. Where one is missing the query
    // comes back empty and the setting is passed over.
    if (auto settings4 = settings.query<ICoreWebView2Settings4>()) settings4->put_IsGeneralAutofillEnabled(TRUE);
    if (auto settings5 = settings.query<ICoreWebView2Settings5>())
        settings5->put_IsPinchZoomEnabled(engine_.zoom_hotkeys_enabled);
    // Lets the page mark parts of itself as title bar with the CSS property app-region, so a
    // window without a frame can be dragged.
    if (auto settings9 = settings.query<ICoreWebView2Settings9>()) settings9->put_IsNonClientRegionSupportEnabled(TRUE);

    // Every URL that names a scheme's host, in any form: the parsed URL then
    // decides whether it is served, refused or left to the network.
    for (const auto& [name, handler] : setup().schemes) {
        // For a scheme named app the pattern is *app.localhost*, which also matches a host such as
        // myapp.localhost. The filter is only a coarse net, and on_resource_requested must route
        // each URL again.
        auto filter = to_wide(fmt::format("*{}.localhost*", name));
        if (!filter) return fail("the scheme name `" + name + "` is not valid UTF-8");
        webview_->AddWebResourceRequestedFilter(filter->c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    // Every registration below writes over the same token. That is fine because no handler is ever
    // removed singly; they last as long as the engine objects.
    EventRegistrationToken token;
    // The page has the keyboard focus in the engine's own window, out of the
    // reach of the message loop's accelerators: the window menu's chords are
    // taken here, before the page sees them.
    controller_->add_AcceleratorKeyPressed(
        ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>::adopt(
            make_callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                    // If the kind or the key cannot be read, or there is no menu, the key is left
                    // unhandled and goes on to the page.
                    COREWEBVIEW2_KEY_EVENT_KIND kind{};
                    UINT key = 0;
                    if (!menu_ || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)))
                        return S_OK;
                    // Chords with Alt arrive as system key-downs, so both kinds are tested.
                    // Key-ups are left alone, or one press would choose a menu item twice. Only a
                    // chord the menu takes is marked handled.
                    if ((kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                         kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) &&
                        menu_->key_pressed(static_cast<WORD>(key), modifiers_held()))
                        args->put_Handled(TRUE);
                    return S_OK;
                }))
            .get(),
        &token);
    // The engine keeps its own download list; the taskbar's bar is the program's.
    if (auto downloads = webview_.query<ICoreWebView2_4>())
        downloads->add_DownloadStarting(ComPtr<ICoreWebView2DownloadStartingEventHandler>::adopt(
                                            make_callback<ICoreWebView2DownloadStartingEventHandler>(
                                                [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                                    // download_started_ is tested first, so without a
                                                    // listener the operation is not even fetched.
                                                    ComPtr<ICoreWebView2DownloadOperation> operation;
                                                    if (download_started_ &&
                                                        SUCCEEDED(args->get_DownloadOperation(operation.out())))
                                                        download_started_(operation.get());
                                                    return S_OK;
                                                }))
                                            .get(),
                                        &token);
    // The engine raises this only for URLs that match a filter added above; without the filters no
    // scheme request would arrive.
    webview_->add_WebResourceRequested(
        ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::adopt(
            make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    on_resource_requested(args);
                    return S_OK;
                }))
            .get(),
        &token);
    webview_->add_WebMessageReceived(ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::adopt(
                                         make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
                                             [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                                 on_web_message(args);
                                                 return S_OK;
                                             }))
                                         .get(),
                                     &token);
    webview_->add_ContentLoading(ComPtr<ICoreWebView2ContentLoadingEventHandler>::adopt(
                                     make_callback<ICoreWebView2ContentLoadingEventHandler>(
                                         [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                             // ContentLoading comes before the new document's
                                             // scripts run and is not raised for a move within the
                                             // same page. Going from 4 to 5 here means the new
                                             // document's first message already carries "5", and a
                                             // sender kept as "4" no longer passes
                                             // holds_document_impl.
                                             ++document_;
                                             top_document_may_have_changed();
                                             return S_OK;
                                         }))
                                     .get(),
                                 &token);
    webview_->add_NewWindowRequested(
        ComPtr<ICoreWebView2NewWindowRequestedEventHandler>::adopt(
            make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    on_new_window_requested(args);
                    return S_OK;
                }))
            .get(),
        &token);
    // The engine asks only when a script may close its window (window.close()
    // in a popup, say a sign-in that is done) and closes nothing itself. The
    // window goes from the loop, not from inside the engine's own event.
    webview_->add_WindowCloseRequested(ComPtr<ICoreWebView2WindowCloseRequestedEventHandler>::adopt(
                                           make_callback<ICoreWebView2WindowCloseRequestedEventHandler>(
                                               [this](ICoreWebView2*, IUnknown*) {
                                                   // The window is looked at again when the posted step
                                                   // runs, since it may have closed by then.
                                                   post([this] {
                                                       if (window_) window_->destroy();
                                                   });
                                                   return S_OK;
                                               }))
                                           .get(),
                                       &token);
    return {};
}

// Hands the engine every page script and, on a first load, clears old service workers. These calls
// finish in their own time, so a shared count decides when the document may load.
void Win32WebView::add_scripts(bool first_load, std::function<void()> installed,
                               std::function<void(std::string)> failed) {
    std::vector<std::string> scripts{webview2_host_channel_script(), webview2_badge_script()};
    for (const auto& script : setup().init_scripts) scripts.push_back(wrap_for_frames(script));
    // A service worker may never control a private origin: one a profile
    // still holds there (registered by an earlier program's page) goes first.
    // A popup's opener has done this for the profile already.
    std::vector<std::wstring> removals;
    // Each scheme name is cleared under both http and https: two names give four removals. A popup
    // gets an empty list and so none.
    for (const auto& name : first_load ? scheme_names(setup()) : std::vector<std::string>())
        for (const char* scheme : {"http", "https"})
            if (auto params = to_wide(fmt::format(R"({{"origin":"{}://{}.localhost","storageTypes":"service_workers"}})",
                                                  scheme, name)))
                removals.push_back(std::move(*params));
    // The first document waits until the engine has taken every script and
    // done every removal.
    auto left = std::make_shared<std::size_t>(scripts.size() + removals.size());
    auto weak = std::weak_ptr<WebView>(shared());
    // All copies share one count, set in full before the first call so that an early answer cannot
    // bring it to zero. Two built-in scripts, three init scripts and four removals start it at 9,
    // and the ninth answer runs `installed`. A script that fails never takes its step, so
    // `installed` cannot follow a failure.
    auto step_done = [this, weak, left, installed = std::move(installed)] {
        if (weak.expired() || !alive()) return;
        if (--*left == 0) installed();
    };
    for (const auto& params : removals)
        webview_->CallDevToolsProtocolMethod(
            L"Storage.clearDataForOrigin", params.c_str(),
            ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>::adopt(
                make_callback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([step_done](HRESULT, LPCWSTR) {
                    // A removal that fails leaves nothing worse than before: the page still loads.
                    step_done();
                    return S_OK;
                }))
                .get());
    for (const auto& script : scripts) {
        auto wide = to_wide(script);
        // Steps already begun still answer, but this script's share stays in the count, so the
        // document is not loaded.
        if (!wide) return failed("a page script is not valid UTF-8");
        webview_->AddScriptToExecuteOnDocumentCreated(
            wide->c_str(), ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::adopt(
                               make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                   [this, weak, step_done, failed](HRESULT result, LPCWSTR) {
                                       if (weak.expired() || !alive()) return S_OK;
                                       if (FAILED(result)) {
                                           failed("cannot add a page script: " + describe(result));
                                           return S_OK;
                                       }
                                       step_done();
                                       return S_OK;
                                   }))
                               .get());
    }
}

// Takes hold of the request beyond this event, because the window for it is made later: the
// application passes it to a new view's attach_popup.
void Win32WebView::on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    auto request = NewWindowRequest::hold(args);
    // Dropped, it answers "no window".
    if (request && alive() && new_window_requested_) new_window_requested_(*this, std::move(*request));
}

// Turns an engine request into a SchemeRequest and gives it to the scheme's handler. The route is
// chosen from the URL before headers and body are read, so a request meant for the network costs
// no copying. Returning without a response leaves the loading to the engine.
void Win32WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) return;
    SchemeRequest scheme_request;
    EngineText uri, method;
    request->get_Uri(&uri.text);
    request->get_Method(&method.text);
    scheme_request.url = uri.utf8();
    scheme_request.method = method.utf8();
    // Stays at ALL if the getter fails, so the request is then not taken for a document.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    args->get_ResourceContext(&context);
    scheme_request.document = context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    const auto route = route_request(scheme_request.url, false);
    if (route.kind == SchemeRoute::Kind::network) return;  // not ours: the engine loads it as usual
    if (route.kind == SchemeRoute::Kind::refused) {
        answer_request(args, SchemeDrop{});
        return;
    }
    const SchemeHandler* handler = route.handler;

    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (SUCCEEDED(request->get_Headers(headers.out())) && headers && SUCCEEDED(headers->GetIterator(iterator.out()))) {
        BOOL has = FALSE;
        while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
            // Declared inside the loop because each header brings two newly allocated texts, which
            // must be freed before the next pair.
            EngineText name, value;
            if (SUCCEEDED(iterator->GetCurrentHeader(&name.text, &value.text)))
                scheme_request.headers.add(name.utf8(), value.utf8());
            BOOL more = FALSE;
            if (FAILED(iterator->MoveNext(&more)) || !more) break;
        }
    }
    ComPtr<IStream> content;
    // A request without a body can answer success with a null stream; read_body makes an empty
    // body of it.
    if (SUCCEEDED(request->get_Content(content.out()))) scheme_request.body = read_body(content.get());

    // The deferral keeps the engine waiting after this handler returns, so the scheme handler may
    // answer later. Without one an answer could come too late, so the request is left as it is.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.out())) || !deferral) return;
    // The engine's own hold on the arguments ends with the event; this reference keeps them until
    // the answer is written.
    auto held_args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
    serve_scheme_request(*handler, std::move(scheme_request),
                         // Delivered only while this view is alive.
                         [this, held_args, deferral](SchemeOutcome outcome) {
                             // The response goes in before Complete, which tells the engine to go
                             // on with whatever has been set.
                             answer_request(held_args.get(), std::move(outcome));
                             deferral->Complete();
                         });
}

// Called inside the event for a refused URL and under a deferral for a served one; either way the
// response must be set before the engine goes on.
void Win32WebView::answer_request(ICoreWebView2WebResourceRequestedEventArgs* args, SchemeOutcome outcome) {
    // The engine has no way to fail a request without a response: a drop
    // answers with nothing, and without the CORS headers no page can read it.
    SchemeResponse response;
    if (auto* answered = std::get_if<SchemeResponse>(&outcome))
        response = std::move(*answered);
    else
        response.status = 204;
    std::wstring header_text;
    // The engine takes all headers as one text, each as "Name: value" ended by CR LF. A header
    // that is not valid UTF-8 is left out and the others still go.
    for (const auto& [name, value] : response.headers) header_text += to_wide(name + ": " + value + "\r\n").value_or(L"");
    // Stays null for an empty body. SHCreateMemStream copies the bytes, so the stream does not
    // depend on `response`, which ends with this call.
    ComPtr<IStream> body;
    if (!response.body.empty())
        body = ComPtr<IStream>::adopt(
            ::SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> engine_response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), response.status, reason_phrase(response.status),
                                                          header_text.c_str(), engine_response.out())))
        args->put_Response(engine_response.get());
}

// Splits what the page posts: a string goes to the shared layer as a host message, anything else
// can at most become a badge.
void Win32WebView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    EngineText body, source;
    // The source comes from the engine. The sender is built from it and never from the message's
    // own text, which the page writes.
    args->get_Source(&source.text);
    // Strings only are host messages; anything else may be the badge script's report.
    if (FAILED(args->TryGetWebMessageAsString(&body.text)) || !body.text) {
        EngineText json;
        // Without a badge listener the message is dropped before its JSON is fetched or parsed.
        if (!badge_set_ || FAILED(args->get_WebMessageAsJson(&json.text))) return;
        // The view's origin is read now, so a report from a page that has since given way to one
        // of another origin is ignored.
        if (auto badge = badge_from_web_message(json.utf8(), origin_of(source.utf8()), current_origin()))
            badge_set_(*badge);
        return;
    }
    HostMessage message;
    message.body = body.utf8();
    message.page_url = source.utf8();
    message.sender.origin = origin_of(message.page_url);
    // The number current at delivery. holds_document_impl compares it later to tell whether the
    // same document is still there.
    message.sender.document = std::to_string(document_);
    deliver_host_message(std::move(message));
}

// Answers "null" when the engine is closed or gives no source; badge_from_web_message refuses that
// value.
std::string Win32WebView::current_origin() const {
    EngineText source;
    if (!webview_ || FAILED(webview_->get_Source(&source.text))) return "null";
    return origin_of(source.utf8());
}

// Answers with the result as JSON: 1+1 gives 2, and a string result keeps its quotes. `done` may
// be empty. For a closed engine or bad UTF-8 it runs before this returns, otherwise from the
// engine's callback.
void Win32WebView::evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) {
    if (!webview_) {
        if (done) done(fail("the web view's engine is closed"));
        return;
    }
    auto wide = to_wide(script);
    if (!wide) {
        if (done) done(fail("the script is not valid UTF-8"));
        return;
    }
    // Engines that report exceptions say so; older ones answer null for a
    // script that threw or did not compile.
    if (auto reporting = webview_.query<ICoreWebView2_21>()) {
        reporting->ExecuteScriptWithResult(
            wide->c_str(), ComPtr<ICoreWebView2ExecuteScriptWithResultCompletedHandler>::adopt(
                               make_callback<ICoreWebView2ExecuteScriptWithResultCompletedHandler>(
                                   [done = std::move(done)](HRESULT result, ICoreWebView2ExecuteScriptResult* outcome) {
                                       // Only `done` is captured, nothing of this view, so the
                                       // answer does not depend on the view still being there.
                                       if (done) done(script_outcome(result, outcome));
                                       return S_OK;
                                   }))
                               .get());
        return;
    }
    webview_->ExecuteScript(wide->c_str(),
                            ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::adopt(
                                make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                    [done = std::move(done)](HRESULT result, LPCWSTR json) {
                                        if (!done) return S_OK;
                                        // A missing or unconvertible result answers the JSON word
                                        // null, while a failed call is an error.
                                        if (FAILED(result)) done(fail("the script failed: " + describe(result)));
                                        else done(to_utf8(json ? json : L"null").value_or("null"));
                                        return S_OK;
                                    }))
                                .get());
}

// Both parts must match. After a reload the origin is the same but the number has moved on, so the
// old sender is refused. The number is compared first, and the engine is asked for its source only
// if that agrees.
bool Win32WebView::holds_document_impl(const MessageSender& document) const {
    // The engine keeps no earlier document reachable: only the current one is held.
    return document.document == std::to_string(document_) && current_origin() == document.origin;
}

// Gives the same pair that on_web_message puts on a sender, so the two can be compared. It always
// has a value; with the engine closed the origin reads "null".
std::optional<MessageSender> Win32WebView::top_document_impl() const {
    return MessageSender{current_origin(), std::to_string(document_)};
}

void Win32WebView::evaluate_in_impl(const MessageSender&, std::string script,
                                    std::function<void(Result<std::string>)> done) {
    // The engine evaluates in the current top document, which the shared layer has chosen.
    evaluate_impl(std::move(script), std::move(done));
}

// A closed engine or a URL that is not valid UTF-8 makes this do nothing, and no error is
// reported.
void Win32WebView::navigate_impl(std::string url) {
    if (!webview_) return;
    if (auto wide = to_wide(url)) webview_->Navigate(wide->c_str());
}

// The answer is given before this returns, also when the window is gone.
void Win32WebView::read_window_impl(const WindowQuery&, std::function<void(Result<WindowFacts>)> done) {
    if (!window_) return done(fail("the window is gone", ErrorKind::gone));
    done(read_window_facts(window_->handle(), window_->accepts_close()));
}

void Win32WebView::toggle_maximize_impl() {
    if (window_) toggle_window_maximized(window_->handle());
}

void Win32WebView::minimize_impl() {
    if (window_) ::ShowWindow(window_->handle(), SW_MINIMIZE);
}

void Win32WebView::toggle_fullscreen_impl() {
    if (window_) window_->toggle_fullscreen();
}

// Posted, so this returns before the window handles it. WM_CLOSE goes through the window's own
// close handling, whereas the page's window.close() destroys the window directly.
void Win32WebView::request_close_impl() {
    if (window_) ::PostMessageW(window_->handle(), WM_CLOSE, 0, 0);
}

// Edits by sending the command's key chord as if typed, so the page handles it like the user's own
// keys.
void Win32WebView::edit_impl(EditCommand command) {
    // The keys reach whatever has the keyboard: only while this window is in front.
    if (!window_ || !controller_ || ::GetForegroundWindow() != window_->handle()) return;
    // The focus may be on the host window, where the keys would miss the page, so it is moved into
    // the web view first.
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    // The chord goes to SendInput in one call, which keeps the user's own typing from falling
    // between its keys.
    auto chord = edit_chord(command);
    ::SendInput(static_cast<UINT>(chord.size()), chord.data(), sizeof(INPUT));
}

}  // namespace casement::win32

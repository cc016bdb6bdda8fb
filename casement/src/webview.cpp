#include <casement/webview.hpp>

namespace casement {

void WebView::evaluate(std::string script) { evaluate_impl(std::move(script), nullptr); }

void WebView::evaluate_with_result(std::string script, std::function<void(Result<std::string>)> done) {
    evaluate_impl(std::move(script), std::move(done));
}

void WebView::evaluate_for(MessageSender sender, std::string script, std::function<void(Result<std::string>)> done) {
    evaluate_for_impl(std::move(sender), std::move(script), std::move(done));
}

void WebView::navigate(std::string url) { navigate_impl(std::move(url)); }

bool WebView::alive() const { return alive_impl(); }

std::shared_ptr<WebView> WebView::shared() { return shared_impl(); }

}  // namespace casement

#include "services/page_resources.hpp"

#include "services/event_bus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace quorvanta::services {

std::string PageResources::not_found(ResourceId rid) { return fmt::format("resource not found: {}", rid); }

std::string PageResources::wrong_kind(ResourceId rid, const PageResource& resource, std::string_view wanted) {
    return fmt::format("resource {} is a {}, not a {}", rid, resource.kind(), wanted);
}

PageResources::Table* PageResources::table_of(const bridge::CommandCall& call) {
    auto document = calling_document(call);
    if (!document) return nullptr;
    auto table = std::ranges::find_if(tables_, [&](const Table& t) {
        return t.view == call.webview.get() && t.document == document->document;
    });
    return table == tables_.end() ? nullptr : &*table;
}

std::expected<ResourceId, std::string> PageResources::add(const bridge::CommandCall& call,
                                                          std::shared_ptr<PageResource> resource) {
    auto document = calling_document(call);
    // A document that went while its call was under way gets nothing: its
    // table would never be emptied.
    if (!document || !call.webview->holds(*document)) return std::unexpected(std::string("the page that asked is gone"));
    auto table = std::ranges::find_if(tables_, [&](const Table& t) {
        return t.view == call.webview.get() && t.document == document->document;
    });
    if (table == tables_.end()) {
        tables_.push_back(Table{call.webview.get(), document->document, 0, 0, {}});
        table = std::prev(tables_.end());
    }
    if (table->held.size() >= max_per_document)
        return std::unexpected(fmt::format("a page may hold at most {} resources; close some first", max_per_document));
    const std::size_t bytes = resource->bytes();
    if (bytes > max_bytes_per_document - table->bytes)
        return std::unexpected(
            fmt::format("a page may hold at most {} bytes of resources; close some first", max_bytes_per_document));
    if (table->last == UINT32_MAX) return std::unexpected(std::string("this page has used up its resource ids"));
    const ResourceId rid = ++table->last;
    table->bytes += bytes;
    table->held.emplace(rid, std::move(resource));
    return rid;
}

std::expected<std::shared_ptr<PageResource>, std::string> PageResources::find(const bridge::CommandCall& call,
                                                                              ResourceId rid) {
    Table* table = table_of(call);
    if (!table) return std::unexpected(not_found(rid));
    auto found = table->held.find(rid);
    if (found == table->held.end()) return std::unexpected(not_found(rid));
    return found->second;
}

std::expected<void, std::string> PageResources::close(const bridge::CommandCall& call, ResourceId rid) {
    Table* table = table_of(call);
    if (!table) return std::unexpected(not_found(rid));
    auto found = table->held.find(rid);
    if (found == table->held.end()) return std::unexpected(not_found(rid));
    // Let go after the table is consistent: a resource's end may reach back in.
    auto resource = std::move(found->second);
    table->bytes -= resource->bytes();
    table->held.erase(found);
    resource.reset();
    return {};
}

void PageResources::document_gone(const casement::WebView& view, const casement::MessageSender& document) {
    auto table = std::ranges::find_if(tables_, [&](const Table& t) { return t.view == &view && t.document == document.document; });
    if (table == tables_.end()) return;
    auto held = std::move(table->held);
    tables_.erase(table);
    held.clear();
}

std::size_t PageResources::size() const {
    std::size_t count = 0;
    for (const auto& table : tables_) count += table.held.size();
    return count;
}

}  // namespace quorvanta::services

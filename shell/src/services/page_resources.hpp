#pragma once
// Native objects a page made (images, menus, tray icons), held for the
// document that made them and addressed by a resource id. A resource of one
// document is out of reach of every other; the whole table goes with its
// document (reload, navigation, window closed), which also takes the
// objects off the desktop. Main thread only.
#include "bridge/command_call.hpp"

#include <casement/webview.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::services {

using ResourceId = std::uint32_t;

class PageResource {
public:
    virtual ~PageResource() = default;
    // What pages call it in texts ("image", "menu" …).
    virtual std::string_view kind() const = 0;
    // The memory it holds, counted against its document's bound.
    virtual std::size_t bytes() const { return 0; }
};

class PageResources {
public:
    static constexpr std::size_t max_per_document = 4096;
    static constexpr std::size_t max_bytes_per_document = std::size_t(1) << 30;

    // The resource's id in the calling document, or why not (the document is
    // gone, it holds as many resources or bytes as it may).
    std::expected<ResourceId, std::string> add(const bridge::CommandCall& call, std::shared_ptr<PageResource> resource);

    // The calling document's resource of that id and type. An unknown id, or
    // one of another document, fails with "resource not found: {rid}".
    template <class T>
    std::expected<std::shared_ptr<T>, std::string> get(const bridge::CommandCall& call, ResourceId rid) {
        auto found = find(call, rid);
        if (!found) return std::unexpected(found.error());
        auto typed = std::dynamic_pointer_cast<T>(*found);
        if (!typed) return std::unexpected(wrong_kind(rid, **found, T::resource_kind));
        return typed;
    }

    // Closes the calling document's resource of that id (what other
    // resources hold of it stays until they let go).
    std::expected<void, std::string> close(const bridge::CommandCall& call, ResourceId rid);

    // The document went: its resources are let go.
    void document_gone(const casement::WebView& view, const casement::MessageSender& document);

    // Resources held, over every document.
    std::size_t size() const;

    static std::string not_found(ResourceId rid);

private:
    struct Table {
        const casement::WebView* view = nullptr;  // identity only: compared, never used
        std::string document;
        ResourceId last = 0;  // ids count up and are never given twice in a document's life
        std::size_t bytes = 0;
        std::map<ResourceId, std::shared_ptr<PageResource>> held;
    };
    std::expected<std::shared_ptr<PageResource>, std::string> find(const bridge::CommandCall& call, ResourceId rid);
    Table* table_of(const bridge::CommandCall& call);
    static std::string wrong_kind(ResourceId rid, const PageResource& resource, std::string_view wanted);

    std::vector<Table> tables_;
};

}  // namespace quorvanta::services

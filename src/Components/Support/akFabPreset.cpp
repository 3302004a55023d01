/*
 * Writes a FabPreset as a dictionary of seven keys and reads it back. Reading finds fields by key
 * alone, so a key changed on one side must change on the other.
 */
#include "Support/akFabPreset.h"

namespace akPLST {

namespace {

template <class T>
void readKey(const Dictionary& d, const char* key, T& field) {
    detail::read(field, d.get(key).get());
}

}  // namespace

void convert(vn::Reference<Item>& out, const akUI::FabPreset& preset) {
    vn::Reference<Dictionary> d(new Dictionary);
    vn::Reference<Item> name;
    convert(name, preset.name);
    d->set("name", name);
    d->set("builtin", new Bool(preset.builtin));
    d->set("units", new Double(preset.units));
    d->set("width", new Double(preset.width));
    d->set("height", new Double(preset.height));
    d->set("depth", new Double(preset.depth));
    d->set("kerf", new Double(preset.kerf));
    out = d;
}

bool ElementIO<akUI::FabPreset>::read(akUI::FabPreset& out, const Item* item) {
    const Dictionary* d = dynamic_cast<const Dictionary*>(item);
    // A null item ends here too, because dynamic_cast of null yields null.
    if (!d) return false;
    // Filled apart from out and assigned whole, so nothing of out's earlier content mixes with
    // what was read.
    akUI::FabPreset preset;
    convert(preset.name, d->get("name"));
    convert(preset.builtin, d->get("builtin"));
    readKey(*d, "units", preset.units);
    readKey(*d, "width", preset.width);
    readKey(*d, "height", preset.height);
    readKey(*d, "depth", preset.depth);
    readKey(*d, "kerf", preset.kerf);
    out = preset;
    return true;
}

void convert(akUI::FabPreset& out, const vn::Reference<const Item>& item) {
    // The result is dropped: an item that is not a dictionary leaves out unchanged.
    ElementIO<akUI::FabPreset>::read(out, item.get());
}

}  // namespace akPLST

/*
 * Builds documents whose objects carry exactly one image or material attribute, for the tests to
 * change. Each Test class exposes a protected part of its base and has a static make(), which an
 * OneAttributeClass calls for each new object. Materials registers these classes, owns the
 * document and hands out the finished attributes. Functions that call willModify() expect an open
 * record, which change() provides for materials.
 */
#pragma once

// Image and material objects for the tests: test classes that build one
// attribute each, an image attribute the test fills as a read would, and a
// Blinn material whose images the test attaches.

#include "Document/Model/akDMDImage.h"
#include "Document/Model/akDMDMaterial.h"
#include "Graphics/GraphicsTestSupport.h"
#include "ModelTestSupport.h"

namespace material_test {

class FilledImage : public akDMD::Image {
public:
    using Image::Image;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new FilledImage(owner); }
    // Pixels, identifier and name as a read would leave them, with the key.
    void fill(akTXN::Manager& manager, const vn::Reference<vnImage::Image>& pixels, const vnOS::Uuid& uuid,
              const char* name = "") {
        // Writes without willModify(), so nothing can be undone; meant for an attribute just made.
        // The key is entered last, when pixels, identifier and name are in place.
        mImage = vn::Reference<Holder>(Holder::create(manager, pixels));
        mUuid = uuid;
        mName = vnString::IString(name);
        enterKey();
    }
    // A change of pixels inside a record, as no operation of the system makes.
    void replacePixels(akTXN::Manager& manager, const vn::Reference<vnImage::Image>& pixels) {
        // Comes before the assignment, so that the old pixels are recorded for undo. The key is
        // not entered again, so a resource already cached stays as it was.
        willModify();
        mImage = vn::Reference<Holder>(Holder::create(manager, pixels));
    }
};

class TestBlinn : public akDMD::BlinnMaterial {
public:
    using BlinnMaterial::BlinnMaterial;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new TestBlinn(owner); }
    // Either image may be null. updateImages() must follow the assignments, as it passes the new
    // images on to the render material.
    void attach(const akDMD::Image* image, const akDMD::Image* second = nullptr) {
        willModify();
        mImage = image;
        mSecondImage = second;
        updateImages();
    }
    // Direct access to the render material: what is written through it calls no willModify() and
    // none of the attribute's setters.
    akMAT::Blinn& render() { return *mMaterial; }
};

class TestLayered : public akDMD::LayeredMaterial {
public:
    using LayeredMaterial::LayeredMaterial;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new TestLayered(owner); }
    // Appends at the end and keeps no watch for duplicates. Without rebuildLayers() the render
    // material would go on showing the old list.
    void add(akDMD::Material* layer) {
        willModify();
        mLayers.push_back(layer);
        rebuildLayers();
    }
};

class TestPlanar : public akDMD::PlanarProjMaterial {
public:
    using PlanarProjMaterial::PlanarProjMaterial;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new TestPlanar(owner); }
    // updateProjection() brings the render material in line with the new image and its size.
    void attach(const akDMD::Image* image) {
        willModify();
        mImage = image;
        updateProjection();
    }
};

// Objects of one attribute made by a factory.
class OneAttributeClass : public akDMD::Class {
public:
    OneAttributeClass(const char* identifier, akDMD::Attribute* (*factory)(akDMD::Object*))
        : Class(identifier), mFactory(factory) {}

protected:
    akDMD::Object* buildObject() override {
        akDMD::Object* object = akDMD::Object::create(this);
        // The only attribute added here, which is why Materials::make() can take the one at index
        // 0.
        object->addAttribute(mFactory(object));
        return object;
    }

private:
    // A plain function pointer, so a factory must be a static function or a lambda without
    // captures.
    akDMD::Attribute* (*mFactory)(akDMD::Object*);
};

// The destructor disposes of the document in its body, when services and cache are still there,
// since members are destroyed only after it.
struct Materials {
    model_test::Services services;
    graphics_test::TempCache cache;
    akDMD::Document* document = nullptr;

    explicit Materials(bool withDocumentClasses = true) : services(withDocumentClasses) {
        services.registry.add(new OneAttributeClass("test.image", &FilledImage::make));
        services.registry.add(new OneAttributeClass("test.blinn", &TestBlinn::make));
        services.registry.add(new OneAttributeClass("test.layered", &TestLayered::make));
        services.registry.add(new OneAttributeClass("test.planar", &TestPlanar::make));
        document = akDMD::Document::create(&services.manager);
    }
    ~Materials() { services.dispose(document); }

    template <class A>
    A* make(const char* identifier) {
        // The identifier must be one registered in the constructor, and A the class its factory
        // builds: the cast at the end is not checked.
        akDMD::Object* object = services.registry.find(identifier)->createObject();
        document->addObject(object);
        return static_cast<A*>(object->getAttributes()[0]);
    }
    FilledImage* image(const vnOS::Uuid& uuid, int w = 2, int h = 2) {
        auto* attribute = make<FilledImage>("test.image");
        attribute->fill(services.manager,
                        graphics_test::byte4Image(w, h,
                                                  [&](int x, int y) {
                                                      // Red is the column, green the row and blue comes
                                                      // from the identifier, so a shifted or swapped image
                                                      // shows. Values keep their low byte only: column 300
                                                      // of a 640 wide image gives 44.
                                                      return vnImage::Byte4{
                                                          static_cast<unsigned char>(x),
                                                          static_cast<unsigned char>(y),
                                                          static_cast<unsigned char>(uuid.getWord(0)), 255};
                                                  }),
                        uuid);
        return attribute;
    }
    TestBlinn* blinn() { return make<TestBlinn>("test.blinn"); }
    TestLayered* layered() { return make<TestLayered>("test.layered"); }
    TestPlanar* planar() { return make<TestPlanar>("test.planar"); }

    // One committed step changing attribute with body.
    template <class F>
    void change(akDMD::Attribute* attribute, F body) {
        // The order matters: the record opens inside the transaction, is committed after body and
        // closes before the transaction is committed.
        services.manager.beginTransaction();
        {
            // The cast is unchecked, so attribute must be a material; an image attribute cannot be
            // changed this way.
            akDMD::TypedMod<akDMD::Material> m(static_cast<akDMD::Material*>(attribute));
            body();
            m.commit();
        }
        services.manager.commit();
    }
};

}  // namespace material_test

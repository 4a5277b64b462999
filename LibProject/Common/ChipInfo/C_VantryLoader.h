// Binds the chip-information object of the outside library Vantry from a folder: the library's
// own object (GetServiceInstance code 8) when it gives one, else one made with
// CreateServiceInstance (version 1) and handed the folder's "Vantry.cfg".
//
// The library and its objects are held once for the process and shared by every loader: a loader
// of the folder they came from reuses them, a loader of another folder replaces them (the made
// object is released then; the library stays loaded for the life of the process, since objects it
// handed out may still be in use). A loader whose object another loader replaced so has none any
// more and binds again at its next GetService. Folders are compared by their canonical spelling,
// byte for byte. One thread at a time.
#pragma once

#include "Common/Strings/C_CUString.h"
#include "Platform/MessageTarget.h"

#include <cstdint>

class I_VantryObject;

class C_VantryLoader {
public:
    C_VantryLoader();
    // The objects are shared and outlive the loader.
    virtual ~C_VantryLoader();
    C_VantryLoader(const C_VantryLoader&) = delete;
    C_VantryLoader& operator=(const C_VantryLoader&) = delete;

    // The chip-information object, bound from the module's folder when the loader has none; null
    // when that failed (the failure was reported).
    I_VantryObject* GetService();
    // Ends a chip object that the service's GetChip handed out; null is allowed.
    void ReleaseChip(I_VantryObject* chip);
    // Load of the module's folder.
    int LoadFromModuleDir(HWND parent);
    // Binds the object of `folder`: 1, or 0 when the library cannot be loaded (reported in a box
    // captioned "Vantry Loader" over `parent`), lacks "CreateServiceInstance" where it is needed
    // (reported likewise) or declines to make the object. A null folder throws
    // C_HResultException(E_FAIL). After a failure the loader has no object.
    int Load(HWND parent, const char* folder);

private:
    I_VantryObject* m_current = nullptr;
    // The shared objects' generation m_current belongs to.
    unsigned m_generation = 0;
    C_CUString m_folder;
};

// The chip object's item 4, or 0 when the query fails. `loader` is the loader it came from.
uint32_t QueryChipInfoValue(C_VantryLoader& loader, I_VantryObject* chip);

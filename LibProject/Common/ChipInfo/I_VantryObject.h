// A chip-information object of the outside library Vantry (see VantryApi.h): the object a folder's
// "Vantry.cfg" describes, and the chip objects it hands out, which answer the same numbered items.
#pragma once

#include <cstdint>

class I_VantryObject {
public:
    // Ends an object that CreateServiceInstance made, or a chip object (objects from
    // GetServiceInstance belong to the library and are never released by us).
    virtual void Release() = 0;
    // The value of the numbered item; not 0 on success.
    virtual int Query(uint32_t item, uint32_t* value) = 0;
    // Hands the object the path of its "Vantry.cfg", once, after CreateServiceInstance.
    virtual int SetConfigPath(const char* path) = 0;
    // A new chip object for the chip name (to end with Release), or null when the chip is unknown.
    virtual I_VantryObject* GetChip(const char* name) = 0;

protected:
    ~I_VantryObject() = default;
};

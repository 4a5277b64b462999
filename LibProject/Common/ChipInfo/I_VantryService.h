// The service object of the outside library Vantry (GetServiceInstance code 10, see VantryApi.h).
#pragma once

class C_ItemProperty;

class I_VantryService {
public:
    // The chip item whose main body has that name (it answers "ActualSeriesName"), or null when
    // the library knows none. The item stays the library's.
    virtual C_ItemProperty* GetChipByBodyName(const char* bodyName) = 0;

protected:
    ~I_VantryService() = default;
};

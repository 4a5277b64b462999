// Progress of a file encipher or decipher: Begin, then Step with rising percentages, then End.
#pragma once

class I_EncryptProgress {
public:
    virtual void Begin() = 0;
    virtual void Step(int percent) = 0;
    virtual void End() = 0;

protected:
    ~I_EncryptProgress() = default;
};

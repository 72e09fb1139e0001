// The steering keys: which key moves which value, opposite keys cancelling,
// rates per second rather than per frame, a paused application ignoring the
// keyboard, and the world and view matrices rebuilt from the three values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "scene_fixture.h"

namespace {

// Drives the steering by hand, without drawing. hold presses keys on the virtual display, frames
// sets the time step and calls UpdateFrame the given number of times, and the tests then read the
// angles, the distance and the matrices from the app. Pressed keys stay down on the display from
// frame to frame, so a test that switches keys calls releaseAll before the next hold. Keys count
// while bRendering is set, which SetUp does.
class ViewControlTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The keys are set on the process-wide backend, so it has to be the virtual one. With
        // another backend the cast gives null and the assertion stops the test.
        display = dynamic_cast<platform::display::VirtualBackend*>(&platform::display::backend());
        ASSERT_NE(display, nullptr);
        app->bRendering = true;
    }

    void hold(const std::vector<int>& keys) {
        for (int vk : keys) display->setKeyDown(vk, true);
    }
    // Covers the six steering keys. The space bar is not among them, so the test that presses it
    // releases it itself.
    void releaseAll() {
        for (int vk : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, (int)'Z', (int)'X'}) display->setKeyDown(vk, false);
    }
    void frames(int count, float dt) {
        app->fFrameDelta = dt;
        // A failed ASSERT here leaves the helper, not the calling test, which goes on to its own
        // checks.
        for (int i = 0; i < count; i++) ASSERT_EQ(app->UpdateFrame(), S_OK);
    }

    platform::display::VirtualBackend* display = nullptr;
};

TEST_F(ViewControlTest, EachKeyMovesItsValueAndItsOppositeCancelsIt) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        // Expected change per second of held key, as a sign: the rate is one unit a second for
        // both angles and the distance.
        float dAngleX, dAngleY, dDistance;
    } cases[] = {
        {"none", {}, 0, 0, 0},
        {"up", {VK_UP}, 1, 0, 0},
        {"down", {VK_DOWN}, -1, 0, 0},
        {"left", {VK_LEFT}, 0, 1, 0},
        {"right", {VK_RIGHT}, 0, -1, 0},
        {"Z", {'Z'}, 0, 0, 1},
        {"X", {'X'}, 0, 0, -1},
        {"up and down", {VK_UP, VK_DOWN}, 0, 0, 0},
        {"left and right", {VK_LEFT, VK_RIGHT}, 0, 0, 0},
        {"Z and X", {'Z', 'X'}, 0, 0, 0},
        {"up, right and X", {VK_UP, VK_RIGHT, 'X'}, 1, -1, -1},
        {"all six", {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'Z', 'X'}, 0, 0, 0},
        {"a key that steers nothing", {VK_SPACE}, 0, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one app, so each starts again from the same values.
        app->fAngleX = -0.5f;
        app->fAngleY = 0.0f;
        app->fDistance = 13.0f;
        releaseAll();
        display->setKeyDown(VK_SPACE, false);
        hold(test.keys);
        frames(1, 0.25f);
        // The start values and the step of 0.25 are exact in binary, so the results can be
        // compared with EXPECT_EQ.
        EXPECT_EQ(app->fAngleX, -0.5f + 0.25f * test.dAngleX);
        EXPECT_EQ(app->fAngleY, 0.0f + 0.25f * test.dAngleY);
        EXPECT_EQ(app->fDistance, 13.0f + 0.25f * test.dDistance);
    }
    display->setKeyDown(VK_SPACE, false);
}

TEST_F(ViewControlTest, ReadKeysReportsEachKeyInItsOwnField) {
    struct Case {
        int vk;
        BOOL KeyState::*field;
    } cases[] = {{VK_UP, &KeyState::bUp},       {VK_DOWN, &KeyState::bDown}, {VK_LEFT, &KeyState::bLeft},
                 {VK_RIGHT, &KeyState::bRight}, {'Z', &KeyState::bZ},        {'X', &KeyState::bX}};
    // Holds one key at a time and checks the six fields, so two swapped keys would be noticed.
    for (const Case& held : cases) {
        releaseAll();
        display->setKeyDown(held.vk, true);
        KeyState keys;
        // The filled fields read 0x55555555, neither TRUE nor FALSE, so a field left unwritten
        // fails the check below.
        std::memset(&keys, 0x55, sizeof keys);  // every field overwritten
        app->ReadKeys(&keys);
        for (const Case& field : cases) EXPECT_EQ(keys.*field.field, field.vk == held.vk ? TRUE : FALSE) << held.vk;
    }
}

TEST_F(ViewControlTest, RatesArePerSecondWhateverTheFrameRate) {
    hold({VK_LEFT});
    frames(8, 0.25f);  // four frames a second
    EXPECT_EQ(app->fAngleY, 2.0f);
    app->fAngleY = 0.0f;
    frames(2, 1.0f);  // one a second
    EXPECT_EQ(app->fAngleY, 2.0f);
    app->fAngleY = 0.0f;
    frames(200, 0.01f);  // a hundred a second
    // 0.01 has no exact binary form and its error adds up over 200 frames, hence the tolerance.
    // The steps of 0.25 and 1.0 above are exact.
    EXPECT_NEAR(app->fAngleY, 2.0f, 1e-4f);

    releaseAll();
    hold({'Z'});
    frames(40, 0.125f);
    // 40 frames of 0.125 s make 5 s, and 13 + 5 = 18.
    EXPECT_EQ(app->fDistance, 18.0f);
}

TEST_F(ViewControlTest, WhilePausedNoKeyHasAnyEffect) {
    app->bRendering = false;
    hold({VK_UP, VK_LEFT, 'Z'});
    frames(3, 0.5f);
    EXPECT_EQ(app->fAngleX, -0.5f);
    EXPECT_EQ(app->fAngleY, 0.0f);
    EXPECT_EQ(app->fDistance, 13.0f);
    // The stored key state reads as released although the keys are down on the display.
    EXPECT_FALSE(app->keyState.bUp);
    EXPECT_FALSE(app->keyState.bLeft);
    EXPECT_FALSE(app->keyState.bZ);
    // The matrices are still rebuilt from the unchanged values.
    D3DXMATRIX rotY, rotX;
    D3DXMatrixRotationY(&rotY, 0.0f);
    D3DXMatrixRotationX(&rotX, -0.5f);
    EXPECT_TRUE(app->matWorld == rotY * rotX);

    // The keys are still held, so the first frame after the pause moves at once: −0.5 + 0.5 = 0.
    app->bRendering = true;
    frames(1, 0.5f);
    EXPECT_EQ(app->fAngleX, 0.0f);
    EXPECT_TRUE(app->keyState.bUp);
}

TEST_F(ViewControlTest, WorldTurnsAboutYFirstAndTheEyeLooksAtTheRaisedTarget) {
    app->fAngleX = -0.5f;
    app->fAngleY = 0.25f;
    app->fDistance = 13.0f;
    // No key is held, so this frame leaves the three values alone and just rebuilds the matrices.
    frames(1, 0.1f);

    D3DXMATRIX rotY, rotX, view;
    D3DXMatrixRotationY(&rotY, 0.25f);
    D3DXMatrixRotationX(&rotX, -0.5f);
    EXPECT_TRUE(app->matWorld == rotY * rotX);
    // The eye sits at z = −fDistance and looks at a point 0.3 above the origin.
    const D3DXVECTOR3 eye(0, 0, -13), at(0, 0.3f, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    EXPECT_TRUE(app->matView == view);

    // By hand: RotY × RotX has rows (cy, sy·sx, −sy·cx), (0, cx, sx), (sy, −cy·sx, cy·cx).
    const double cy = std::cos(0.25), sy = std::sin(0.25), cx = std::cos(-0.5), sx = std::sin(-0.5);
    const double rows[3][3] = {{cy, sy * sx, -sy * cx}, {0, cx, sx}, {sy, -cy * sx, cy * cx}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(app->matWorld.m[r][c], rows[r][c], 1e-6) << r << c;
    EXPECT_EQ(app->matWorld._44, 1.0f);
    // The eye maps to the origin; the target lies straight ahead.
    const float l = std::sqrt(0.09f + 169.0f);
    // l is the distance from eye to target, so the forward axis is (0, 0.3, 13) / l. The
    // translation row holds minus the dot product of each axis with the eye, here 169 / l and −3.9
    // / l.
    EXPECT_NEAR(app->matView._43, 13.0f * 13.0f / l, 1e-5);
    EXPECT_NEAR(app->matView._42, -13.0f * 0.3f / l, 1e-5);
}

TEST_F(ViewControlTest, TheEyePassesThroughToTheOtherSide) {
    hold({'X'});
    // One frame of 14 s takes the distance from 13 to −1: it is not stopped at zero.
    frames(1, 14.0f);
    EXPECT_EQ(app->fDistance, -1.0f);
    // The eye at z = +1 looks back towards -z: its x axis flips.
    const D3DXVECTOR3 eye(0, 0, 1), at(0, 0.3f, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    EXPECT_TRUE(app->matView == view);
    EXPECT_EQ(app->matView._11, -1.0f);
}

TEST_F(ViewControlTest, AtDistanceZeroTheLastViewStays) {
    // Steps of 0.25 reach 0.25, then exactly 0, then −0.25.
    app->fDistance = 0.5f;
    hold({'X'});
    frames(1, 0.25f);
    D3DXMATRIX before = app->matView;
    frames(1, 0.25f);
    EXPECT_EQ(app->fDistance, 0.0f);
    // With the eye at the origin the view direction is parallel to the up vector, their cross
    // product is zero and no x axis can be formed. The previous matrix is kept instead.
    EXPECT_TRUE(app->matView == before);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(((const float*)app->matView)[i]));
    frames(1, 0.25f);
    EXPECT_EQ(app->fDistance, -0.25f);
    EXPECT_TRUE(app->matView != before);
}

}  // namespace

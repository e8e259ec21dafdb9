// The frame's picture: the whole first frame's command stream in painting order,
// the camera shake, the Pillar's outline and energy bar, and the asset requests.
#include "command_reader.h"
#include <gtest/gtest.h>

static const V4 PillarGrey = {0.12f, 0.12f, 0.12f, 1};
static const V4 OutlineCyan = {0, 1, 1, 1};
static const V4 BarGreen = {0.2f, 1, 0.2f, 1};

// Joining the lines into one string lets a single EXPECT_EQ check count, order and content, and
// gtest shows a mismatch as a difference line by line.
static std::string Lines(const std::vector<std::string> &List)
{
    std::string All;
    for (const std::string &Line : List)
    {
        All += Line + "\n";
    }
    return All;
}

TEST(Picture, FirstFrameCommandStream)
{
    GameFrameFixture Game;
    Game.Frame();
    RenderCommands *Commands = Game.Commands;
    GameState *State = Game.State();
    // Out writes the expected lines and also reads back the stream, so both sides share one text
    // format.
    CommandLines Out = {Commands};
    // Slots are handed out from 1 in the order of the requests, and slot 0 is not used for a
    // picture. A request moved in the game's code therefore changes these four numbers.
    LoadedTexture *Gradient = Commands->Textures + 1;
    LoadedTexture *Shape = Commands->Textures + 2;
    LoadedTexture *PillarTexture = Commands->Textures + 3;
    LoadedTexture *Overlay = Commands->Textures + 4;
    f32 Cx = 0.0f, Cy = 9.0f; // the camera entity
    // The indices follow the order in which the game creates its entities: player 2, drone 3 and
    // the grounds from 7. The walk draws in the same order, so a change there changes the expected
    // list too.
    Entity *Player = State->Entities + 2;
    Entity *Drone = State->Entities + 3;
    // The frame has already simulated the player, so its position is checked with a tolerance here
    // and the live values are used in the list below.
    ASSERT_NEAR(Player->P.x, 0.0f, 0.001f);
    ASSERT_EQ(Game.Transient()->ChunkCount, 3u);
    Entity *Ground[3];
    for (u32 K = 0; K < 3; ++K)
    {
        Ground[K] = State->Entities + 7 + K;
        ASSERT_EQ(Ground[K]->Type, (u32)EntityType_Ground);
        // A ground stands at the middle of its 16-unit chunk: chunk -2 begins at -32, and its
        // ground is at -24.
        ASSERT_EQ(Ground[K]->P.x, -24.0f + 16.0f * K);
    }
    V4 GroundColor = {0.128f, 0.124f, 0.144f, 1};

    // The order is the painting order, and what comes later covers what came before. Each side
    // piece is shifted by exactly its own width, so it meets the middle one without a gap: at 4.41
    // units from the centre for the pieces 8.82 wide and at 5.41 for those 10.82 wide. The second
    // camera switches to pixels, so the overlay and the text after it are given in window units.
    std::vector<std::string> Expected = {
        Out.Camera(-Cx + 0.0f, -Cy + 0.0f, 20.0f),
        Out.LoadTexture(Gradient, 0, "textures/gradient0.png"),
        Out.LoadTexture(Shape, 1, "textures/shape0.png"),
        Out.Rectangle({Cx, Cy + 1}, {20, 10}, 0, Gradient, {0.95f, 0.819f, 0.466f, 1}),
        Out.Rectangle({Cx, Cy + 0.1f}, {4.536f, 3.8f}, 0, Shape, {0.76f, 0.6312f, 0.2928f, 1}),
        Out.Rectangle({Cx, Cy + 0.3f}, {5.88f, 5.32f}, 0, Shape, {0.5795f, 0.48918f, 0.22692f, 1}),
        Out.Rectangle({Cx, Cy + 0.6f}, {8.82f, 7.98f}, 0, Shape, {0.3515f, 0.29193f, 0.13542f, 1}),
        Out.Rectangle({Cx - 8.82f, Cy + 0.6f}, {8.82f, 7.98f}, 0, nullptr, {0.3515f, 0.29193f, 0.13542f, 1}),
        Out.Rectangle({Cx + 8.82f, Cy + 0.6f}, {8.82f, 7.98f}, 0, nullptr, {0.3515f, 0.29193f, 0.13542f, 1}),
        Out.Rectangle({Cx, Cy - 0.3f}, {10.82f, 6.98f}, 0, Shape, {0.114f, 0.09468f, 0.04392f, 1}),
        Out.Rectangle({Cx - 10.82f, Cy - 0.3f}, {10.82f, 6.98f}, 0, nullptr, {0.114f, 0.09468f, 0.04392f, 1}),
        Out.Rectangle({Cx + 10.82f, Cy - 0.3f}, {10.82f, 6.98f}, 0, nullptr, {0.114f, 0.09468f, 0.04392f, 1}),
        Out.LoadTexture(PillarTexture, 0, "textures/gradient0.png"),
        Out.Rectangle({0, 6}, {1.3f, 4}, 0, PillarTexture, PillarGrey, {1, 1}, {0, 0}),
        // The first frame of a game is inside a wave (timer below 1 s): outline and bar.
        Out.Outline({0, 6}, {1.3f, 4}, 0, OutlineCyan),
        Out.Rectangle({0, 6 + 4 * 0.5f + 0.3f}, {1.5f, 0.06f}, 0, nullptr, BarGreen),
        // The entity walk, in index order: the player and the drone where the
        // simulation left them, the posts, then the grounds (below).
        Out.Rectangle(Player->P, {0.3f, 0.2f}, Player->Orientation, nullptr, {1, 1, 1, 1}),
        Out.Rectangle(Drone->P, {0.2f, 0.2f}, Drone->Orientation, nullptr, {0.6f, 0.6f, 0.7f, 1}),
        Out.Rectangle({-2.1f, 6.3f}, {0.13f, 0.6f}, 0, nullptr, {0.2f, 0.2f, 0.2f, 1}),
        Out.Rectangle({2.1f, 6.3f}, {0.13f, 0.6f}, 0, nullptr, {0.2f, 0.2f, 0.2f, 1}),
        // The grounds of chunks -2, -1 and 0 stand at x = -24, -8 and 8; the view
        // box reaches 16 either side of the player (at x = 0), so the first is not drawn.
        Out.Triangles(1152, Ground[1]->GroundMesh.Vertices, nullptr, GroundColor),
        Out.Triangles(1152, Ground[2]->GroundMesh.Vertices, nullptr, GroundColor),
        Out.LoadFont(Commands->Fonts + 0, "fonts/arial.ttf", 20, 2, 2),
        Out.LoadFont(Commands->Fonts + 1, "fonts/arial.ttf", 28, 2, 2),
        Out.Camera(0, 0, 1280.0f / 0.635f),
        Out.LoadTexture(Overlay, 0, "textures/texture0.png"),
        Out.Rectangle({0, 0}, {1280, 720}, 0, Overlay, {1, 1, 1, 0.5f}),
        // No enemy lives yet and the wave was just called.
        Out.Text(Commands->Fonts + 0, {-100, 0}, 1, {0.8f, 0.9f, 0.8f, 1}, "next attack in: 0 seconds\n"),
    };
    EXPECT_EQ(Lines(Out.Read()), Lines(Expected));

    // Two grounds with 1152 vertices each. The third is out of view and must not be counted.
    EXPECT_EQ(Commands->TriangleVertexCount, 2304u);
    EXPECT_EQ(Commands->FocalLength, 1280.0f / 0.635f);
    EXPECT_NEAR(Commands->FocalLength, 2015.748f, 0.001f);
    EXPECT_EQ(Commands->CameraOffset.x, 0.0f);
    // The offset is the camera position negated, because the world is moved against the camera.
    EXPECT_EQ(Commands->CameraOffset.y, -9.0f);
    EXPECT_EQ(Commands->CameraDistance, 20.0f);
    EXPECT_EQ(Commands->ClearColor.r, 1.0f);
    EXPECT_EQ(Commands->ClearColor.g, 1.0f);
    EXPECT_EQ(Commands->ClearColor.b, 1.0f);
    EXPECT_EQ(Commands->ClearColor.a, 1.0f);
    EXPECT_EQ(Commands->TextureCount, 4u);
    // These references are what later frames test before they request a picture. Three are kept on
    // the commands, while the Pillar's is kept on its entity.
    EXPECT_EQ(Commands->GradientTexture, Gradient);
    EXPECT_EQ(Commands->ShapeTexture, Shape);
    EXPECT_EQ(Commands->OverlayTexture, Overlay);
    EXPECT_EQ(State->Entities[State->PillarEntityIndex].Texture, PillarTexture);
    EXPECT_EQ(Game.Transient()->FontsLoaded, 1u);

    // Later frames request nothing again; the picture is otherwise the same.
    Game.Frame();
    for (const std::string &Line : Out.Read())
    {
        // The second frame must have rewound the buffer itself, since the test does not. Otherwise
        // the first frame's load commands would still be found.
        EXPECT_EQ(Line.find("Load"), std::string::npos) << Line;
    }
    EXPECT_EQ(Commands->TextureCount, 4u);
}

// The shake draws exactly two values when the Pillar was hit and none otherwise.
TEST(Picture, WorldCameraShakesOnlyWhenThePillarWasHit)
{
    for (u32 Hit = 0; Hit < 2; ++Hit)
    {
        GameFrameFixture Game;
        Game.Frame();
        GameState *State = Game.State();
        RenderCommands *Commands = Game.Commands;
        // The camera is moved away from its usual place at (0, 9), so that an offset not read from
        // the entity would show.
        State->Entities[State->CameraEntityIndex].P = V2{3, 9.5f};
        // Control is taken from the player so that the check below can show PlaceWorldCamera
        // giving it back.
        State->ControlledEntityIndex = 0;
        State->PillarHit = Hit;

        // The test looks ahead in the global random series: it saves the state, draws two values,
        // notes the state after them and restores the first. PlaceWorldCamera then draws the same
        // two.
        RandomSeries Before = GameRandom;
        f32 A = RandomUnit();
        f32 B = RandomUnit();
        RandomSeries AfterTwo = GameRandom;
        GameRandom = Before;

        Commands->PushBufferAt = Commands->PushBufferBase;
        V2 Shake = PlaceWorldCamera(State, Commands);
        // The first value drawn goes to y and the second to x, and swapping them would break this
        // check. Each is mapped from 0..1 to -0.08..0.08: a draw of 0.75 becomes 0.5 * 0.08 =
        // 0.04.
        V2 Expected = Hit ? V2{(B * 2 - 1) * 0.08f, (A * 2 - 1) * 0.08f} : V2{0, 0};
        // The state is compared as well as the shake. A draw made without a hit would shift all
        // random values that follow, even if its result were thrown away.
        EXPECT_EQ(GameRandom.State, Hit ? AfterTwo.State : Before.State) << "hit " << Hit;
        EXPECT_EQ(Shake.x, Expected.x) << "hit " << Hit;
        EXPECT_EQ(Shake.y, Expected.y) << "hit " << Hit;
        EXPECT_TRUE(Shake.x >= -0.08f && Shake.x < 0.08f && Shake.y >= -0.08f && Shake.y < 0.08f);
        // The hit mark is used up by the call, so one hit shakes one frame.
        EXPECT_EQ(State->PillarHit, 0u);
        EXPECT_EQ(State->ControlledEntityIndex, State->PlayerEntityIndex);
        EXPECT_EQ(Commands->CameraOffset.x, -3.0f + Expected.x);
        EXPECT_EQ(Commands->CameraOffset.y, -9.5f + Expected.y);

        // The overlay moves with the shake, a hundred times over.
        PushScreenCameraAndOverlay(Game.Transient(), Commands, Shake);
        CommandLines Out = {Commands};
        std::vector<std::string> Read = Out.Read();
        // The world camera, the screen camera and the overlay rectangle. No load command is among
        // them, because the first frame already requested the overlay's picture.
        ASSERT_EQ(Read.size(), 3u);
        EXPECT_EQ(Read[0], Out.Camera(-3.0f + Expected.x, -9.5f + Expected.y, 20));
        EXPECT_EQ(Read[1], Out.Camera(0, 0, Commands->FocalLength));
        // The world shake is below a tenth of a unit and would not be seen on a camera that counts
        // in pixels. Times 100 it reaches up to 8 pixels.
        EXPECT_EQ(Read[2], Out.Rectangle(Expected * 100.0f, {1280, 720}, 0, Commands->OverlayTexture, {1, 1, 1, 0.5f}));
    }
}

// The outline shows while the wave timer is below a whole second; the bar then
// too, or while the mouse points at the Pillar (borders included).
TEST(Picture, PillarOutlineAndEnergyBar)
{
    struct Case
    {
        const char *Name;
        // The value 1e30 fits no integer type, and converting such a float to an integer is
        // undefined in C++. That case holds the test for a whole second to a result that does not
        // rest on the conversion.
        f32 WaveTimer;
        f32 Energy;
        // In world units. The Pillar is 1.3 by 4 around (0, 6), so its right edge is at 0.65 and
        // its top at 8: the corner (0.65, 8) counts, while 0.66 is just outside and (9, 9) far
        // away.
        V2 Mouse;
        bool Outline;
        bool Bar;
        // The width is Energy / 100 * 1.5, so 50 gives 0.75. It is not clamped: 100.2 gives a bar
        // slightly wider than 1.5.
        f32 BarWidth;
    } Cases[] = {
        {"wave on", 0.0f, 100, {9, 9}, true, true, 1.5f},
        {"timer just below 1", 0.99f, 100, {9, 9}, true, true, 1.5f},
        {"timer at 1, mouse away", 1.0f, 100, {9, 9}, false, false, 0},
        {"mouse on the corner", 3.0f, 100, {0.65f, 8.0f}, false, true, 1.5f},
        {"mouse inside, half energy", 3.0f, 50, {0.2f, 5.0f}, false, true, 0.75f},
        {"mouse just outside", 3.0f, 100, {0.66f, 6.0f}, false, false, 0},
        {"energy above 100", 0.0f, 100.2f, {9, 9}, true, true, 100.2f / 100.0f * 1.5f},
        {"timer far beyond any integer", 1e30f, 100, {9, 9}, false, false, 0},
    };
    for (const Case &C : Cases)
    {
        GameFrameFixture Game;
        Game.Frame();
        GameState *State = Game.State();
        RenderCommands *Commands = Game.Commands;
        // The values are set after a whole frame, which has already loaded the Pillar's picture.
        // PushPillar then adds no load command to the list.
        State->WaveTimer = C.WaveTimer;
        State->Energy = C.Energy;
        Commands->PushBufferAt = Commands->PushBufferBase;
        PushPillar(State, Commands, C.Mouse);

        CommandLines Out = {Commands};
        LoadedTexture *Texture = State->Entities[State->PillarEntityIndex].Texture;
        std::vector<std::string> Expected = {Out.Rectangle({0, 6}, {1.3f, 4}, 0, Texture, PillarGrey, {1, 1}, {0, 0})};
        // The expected order is Pillar, outline, bar. The bar can come without the outline, when
        // the mouse alone calls for it.
        if (C.Outline)
        {
            Expected.push_back(Out.Outline({0, 6}, {1.3f, 4}, 0, OutlineCyan));
        }
        if (C.Bar)
        {
            // The bar's centre is 0.3 above the Pillar's top edge: 6 + 2 + 0.3 = 8.3.
            Expected.push_back(Out.Rectangle({0, 8.3f}, {C.BarWidth, 0.06f}, 0, nullptr, BarGreen));
        }
        EXPECT_EQ(Lines(Out.Read()), Lines(Expected)) << C.Name;
    }
}

TEST(Picture, TextureRequestWithoutAFreeSlotIsMadeAgainLater)
{
    GameFrameFixture Game;
    RenderCommands *Commands = Game.Commands;
    // Slot 0 stands for no picture, so 15 of the 16 slots can be given out, and this count leaves
    // none.
    Commands->TextureCount = TextureSlotCount - 1; // all 15 slots taken
    Commands->PushBufferAt = Commands->PushBufferBase;
    LoadedTexture *Reference = 0;
    RequestTexture(Commands, &Reference, 0, "textures/texture0.png");
    // The reference has to stay null, because null is what makes the next call try again. Any
    // other value would leave the picture missing for good.
    EXPECT_EQ(Reference, nullptr);
    EXPECT_EQ(Commands->PushBufferAt, Commands->PushBufferBase) << "no load command for a null slot";
    EXPECT_EQ(Game.Log.Count("load command without a texture"), 1u);

    LoadedTexture *Returned = Commands->Textures + 7;
    // A slot on the free list is taken even though the count says that the table is full, so the
    // same request now succeeds.
    Commands->FirstFreeTexture = Returned;
    RequestTexture(Commands, &Reference, 0, "textures/texture0.png");
    EXPECT_EQ(Reference, Returned);
    CommandLines Out = {Commands};
    std::vector<std::string> Read = Out.Read();
    ASSERT_EQ(Read.size(), 1u);
    EXPECT_EQ(Read[0], Out.LoadTexture(Returned, 0, "textures/texture0.png"));
}

// Each kind's picture in the walk, and the ground's view box of (32, 64) around
// the player, borders included.
TEST(Picture, EntityPicturesByKindAndGroundInView)
{
    GameFrameFixture Game;
    RenderCommands *Commands = Game.Commands;
    CommandLines Out = {Commands};
    TexturedVertex Mesh[3] = {};
    // The player is away from the origin, so a view box measured from the origin would fail. The
    // box of 32 by 64 reaches from -11 to 21 in x and from -26 to 38 in y, and the ground cases
    // lie on those borders or 0.01 beyond.
    V2 Player = {5, 6};
    struct Case
    {
        EntityType Type;
        V2 P;
        u32 MeshCount;
        // An empty string means that nothing may be pushed: for the camera, the null entity, a
        // ground out of view and a ground without vertices.
        const char *Expected; // "rectangle", "triangles" or ""
        V4 Color;
    } Cases[] = {
        {EntityType_Player, {1, 2}, 0, "rectangle", {1, 1, 1, 1}},
        {EntityType_Drone, {1, 2}, 0, "rectangle", {0.6f, 0.6f, 0.7f, 1}},
        {EntityType_Enemy, {1, 2}, 0, "rectangle", {0.3f, 0.3f, 0.3f, 1}},
        {EntityType_Bullet, {1, 2}, 0, "rectangle", {0.8f, 0.2f, 0.2f, 1}},
        {EntityType_Block, {1, 2}, 0, "rectangle", {0.2f, 0.2f, 0.2f, 1}},
        {EntityType_Camera, {1, 2}, 0, "", {}},
        {EntityType_Null, {1, 2}, 0, "", {}},
        {EntityType_Ground, {21, 38}, 3, "triangles", {0.128f, 0.124f, 0.144f, 1}},
        {EntityType_Ground, {-11, -26}, 3, "triangles", {0.128f, 0.124f, 0.144f, 1}},
        {EntityType_Ground, {21.01f, 8}, 3, "", {}},
        {EntityType_Ground, {5, 38.01f}, 3, "", {}},
        {EntityType_Ground, {5, 8}, 0, "", {}},
    };
    for (const Case &C : Cases)
    {
        // The entity is a local one outside the table. The game's own entities and the frame's
        // simulation have no part in the result.
        Entity E = {};
        E.Type = C.Type;
        E.P = C.P;
        E.Size = V2{0.3f, 0.2f};
        E.Orientation = 0.25f;
        E.GroundMesh = GroundMesh{C.MeshCount, 0, Mesh};
        Commands->PushBufferAt = Commands->PushBufferBase;
        // The counter adds up over pushes, so it is cleared for each case and must then equal the
        // mesh's 3 vertices.
        Commands->TriangleVertexCount = 0;
        PushEntityPicture(Commands, &E, Player);
        std::vector<std::string> Read = Out.Read();
        std::string Kind = C.Expected;
        std::string Where = "type " + std::to_string(C.Type) + " at " + V2Text(C.P);
        if (Kind.empty())
        {
            EXPECT_TRUE(Read.empty()) << Where;
            // There is no command to compare, and reading Read[0] below would go past the end of
            // an empty list.
            continue;
        }
        ASSERT_EQ(Read.size(), 1u) << Where;
        if (Kind == "rectangle")
        {
            EXPECT_EQ(Read[0], Out.Rectangle(C.P, {0.3f, 0.2f}, 0.25f, nullptr, C.Color)) << Where;
        }
        else
        {
            // The comparison includes the address of the mesh. The command refers to the entity's
            // vertices and does not copy them, so they must live until the commands are drawn.
            EXPECT_EQ(Read[0], Out.Triangles(3, Mesh, nullptr, C.Color)) << Where;
            EXPECT_EQ(Commands->TriangleVertexCount, 3u) << Where;
        }
    }
}

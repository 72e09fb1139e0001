ps_2_0
dcl t0.xy
dcl v0
dcl_2d s0
def c1, 0.5, -1, 2, 0
texld r0, t0, s0
mad_sat r0, r0, v0, c1.x
cmp r1, -r0, c0, c1
texkill r1
mov oC0, r0

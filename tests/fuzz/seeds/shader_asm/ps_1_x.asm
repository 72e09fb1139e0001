ps_1_4
def c0, 0.5, 0.5, 0.5, 1
texld r0, t0
texcrd r1.rgb, t1.xyz
phase
cnd r0.rgb, r0.a, c0, r1_bx2
+mul_x2 r0.a, 1 - r0.a, v0
